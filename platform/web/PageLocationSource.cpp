/*
 * Carries location requests to the page and reads its answers back. locate moves each request onto
 * the main queue, where queue turns it into a CommandAnswers request. The request's read callback
 * passes every answer through readAnswer and readPosition: a string refuses the answer, anything
 * else goes to the completion. The lapsed callback maps the book's timeout to ErrorReason::Timeout
 * and any other lapse to NoPage.
 */
#include "platform/web/PageLocationSource.h"

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Queue.h"
#include "platform/web/CommandAnswers.h"

namespace web {

using nlohmann::json;

namespace {

// The range of dates a browser's clock can give: ±8.64e15 ms around 1970.
constexpr double kLargestTimestampMs = 8.64e15;

// The number under `key`: nothing when absent or null, NaN when not a number.
std::optional<double> number(const json& object, const char* key) {
  // Absent and null both count as missing, so an optional field such as altitude may be sent
  // either way; a present non-number becomes NaN, so the finiteness checks below refuse it instead
  // of the parse failing.
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  return object[key].is_number() ? object[key].get<double>() : std::nan("");
}

PageLocationSource::Read readPosition(const json& p) {
  if (!p.is_object()) return std::string("malformed position");
  const auto latitude = number(p, "latitude"), longitude = number(p, "longitude");
  const auto accuracy = number(p, "accuracy"), timestamp = number(p, "timestamp");
  // The four required fields must be present; a NaN from a non-number gets past this line and is
  // caught by the range checks.
  if (!latitude || !longitude || !accuracy || !timestamp) return std::string("incomplete position");
  if (!std::isfinite(*latitude) || !std::isfinite(*longitude) || std::abs(*latitude) > 90 ||
      std::abs(*longitude) > 180) {
    return std::string("coordinates out of range");
  }
  const auto altitude = number(p, "altitude"), altitudeAccuracy = number(p, "altitudeAccuracy");
  // An absent accuracy passes; a present one must be finite and at least zero, so -1 or NaN is
  // refused.
  auto badAccuracy = [](std::optional<double> a) { return a && !(std::isfinite(*a) && *a >= 0); };
  if (!std::isfinite(*accuracy) || badAccuracy(accuracy) || badAccuracy(altitudeAccuracy)) {
    return std::string("accuracy out of range");
  }
  if (altitude && !std::isfinite(*altitude)) return std::string("altitude out of range");
  if (!std::isfinite(*timestamp) || std::abs(*timestamp) > kLargestTimestampMs) {
    return std::string("timestamp out of range");
  }
  location::CLLocation found;
  found.latitude = *latitude;
  found.longitude = *longitude;
  found.altitude = altitude.value_or(0);
  found.horizontalAccuracy = *accuracy;
  // Unknown altitude: a negative vertical accuracy says so.
  found.verticalAccuracy = altitude ? altitudeAccuracy.value_or(-1) : -1;
  // The page sends milliseconds and the date takes seconds: 1700000000000 becomes 1700000000.
  found.timestamp = foundation::Date::fromTimeIntervalSince1970(*timestamp / 1000);
  return location::LocationResult(found);
}

}  // namespace

PageLocationSource::PageLocationSource(std::weak_ptr<CommandAnswers> answers) : answers_(std::move(answers)) {}

PageLocationSource::Read PageLocationSource::readAnswer(const json& answer) {
  if (!answer.is_object()) return std::string("malformed answer");
  const bool hasPosition = answer.contains("position"), hasError = answer.contains("error");
  // Both false or both true is refused, so an accepted answer carries exactly one outcome.
  if (hasPosition == hasError) return std::string("malformed answer");
  if (hasPosition) return readPosition(answer["position"]);
  const json& error = answer["error"];
  if (error == "denied") return location::LocationResult(location::ErrorReason::Denied);
  if (error == "unavailable") return location::LocationResult(location::ErrorReason::Unavailable);
  if (error == "timeout") return location::LocationResult(location::ErrorReason::Timeout);
  // Any other error value, including one that is not a string, is refused, and the request stays
  // open.
  return std::string("unknown reason");
}

void PageLocationSource::locate(location::LocationCompletion completion) {
  // On the main thread the request is queued synchronously; from another thread only a copy of the
  // weak book goes into the task, so the source need not outlive it.
  if (dispatch::isMainThread()) {
    queue(answers_, std::move(completion));
    return;
  }
  dispatch::Queue::main()->async(
      [answers = answers_, completion = std::move(completion)]() mutable { queue(answers, std::move(completion)); });
}

void PageLocationSource::queue(const std::weak_ptr<CommandAnswers>& book, location::LocationCompletion completion) {
  // A gone book means there is no session to ask, so the request completes with NoPage at once.
  auto answers = book.lock();
  if (!answers) {
    completion(location::ErrorReason::NoPage);
    return;
  }
  CommandAnswers::Request request;
  request.command = json{{"locate", {{"timeout", kPageTimeoutMs}}}};
  request.answerSeconds = kAnswerSeconds;
  request.read = [completion](const json& answer) -> std::optional<std::string> {
    auto read = readAnswer(answer);
    // A refusal goes back to the book and the completion is not called, so a later valid answer
    // can still complete the request.
    if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
    completion(std::get<location::LocationResult>(read));
    return std::nullopt;
  };
  request.lapsed = [completion](CommandAnswers::Lapse lapse) {
    completion(lapse == CommandAnswers::Lapse::Timeout ? location::ErrorReason::Timeout
                                                       : location::ErrorReason::NoPage);
  };
  answers->ask(std::move(request));
}

}  // namespace web
