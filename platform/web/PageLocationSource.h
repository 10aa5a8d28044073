#pragma once

#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "platform/location/LocationManager.h"

namespace web {

class CommandAnswers;

// Finds the device's position through the page: each request becomes a command
//   {"locate": {"timeout": kPageTimeoutMs}, "id": "<one-time id>"}
// for which the page calls the browser's geolocation and posts one answer with the id:
//   {"id": ..., "position": {"latitude", "longitude", "accuracy", "timestamp" (ms since
//    1970), "altitude", "altitudeAccuracy" (both null or absent when unknown)}}
//   {"id": ..., "error": "denied" | "unavailable" | "timeout"}
// An answer readAnswer refuses (see there) is answered 422 and leaves the request open.
// Each request completes once: with the answer taken; ErrorReason::Timeout when none was
// taken within kAnswerSeconds after the page took the command; ErrorReason::NoPage when no
// page took it (see CommandAnswers) or the renderer is gone.
class PageLocationSource : public location::LocationSource {
 public:
  // How long the page lets the browser look for a position.
  static constexpr int kPageTimeoutMs = 15000;
  // How long the program waits for the answer once the page has the command: the page's
  // time and a margin for the browser's own delays and the way back.
  static constexpr double kAnswerSeconds = 20;

  // Queues its commands in `answers` (the session's book); once that is gone, every request
  // completes with NoPage.
  explicit PageLocationSource(std::weak_ptr<CommandAnswers> answers);

  // Any thread: the command is queued on the main queue (at once on the main thread, so a
  // request made during an event reaches the page with the event's reply).
  void locate(location::LocationCompletion completion) override;

  // The position or reason an answer carries, or why it is refused (a string): a reason
  // other than the three; a position whose latitude, longitude, accuracy or timestamp is
  // missing or not a number, a coordinate out of range (|latitude| > 90, |longitude| >
  // 180) or not finite, a negative or non-finite accuracy (altitude accuracy too, when
  // given), a non-finite altitude, a timestamp outside the browser's date range; neither
  // or both of "position" and "error".
  using Read = std::variant<location::LocationResult, std::string>;
  static Read readAnswer(const nlohmann::json& answer);

 private:
  // Main thread.
  static void queue(const std::weak_ptr<CommandAnswers>& book, location::LocationCompletion completion);

  std::weak_ptr<CommandAnswers> answers_;
};

}  // namespace web
