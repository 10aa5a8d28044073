/*
 * Routes each position request to the installed source, which is copied under a mutex so setSource
 * may run meanwhile. The completion is wrapped so every answer is checked and then posted to the
 * main queue, including the NoPage answer when no source is set.
 */
#include "platform/location/LocationManager.h"

#include <cmath>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace location {

namespace {
std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

std::string description(ErrorReason reason) {
  switch (reason) {
    case ErrorReason::Denied: return "denied";
    case ErrorReason::Unavailable: return "unavailable";
    case ErrorReason::Timeout: return "timeout";
    case ErrorReason::NoPage: return "no page";
  }
  // Reached only by a value outside the four named reasons.
  return "unavailable";
}

LocationManager& LocationManager::shared() {
  static LocationManager manager;
  return manager;
}

void LocationManager::setSource(std::shared_ptr<LocationSource> source) {
  std::lock_guard lock(sourceMutex());
  source_ = std::move(source);
}

bool LocationManager::isValid(const CLLocation& l) {
  // Example: latitude 91, a NaN longitude or an accuracy of -1 each fail, while (0, 0) with
  // accuracy 0 passes.
  return std::isfinite(l.latitude) && std::isfinite(l.longitude) && std::abs(l.latitude) <= 90 &&
         std::abs(l.longitude) <= 180 && std::isfinite(l.horizontalAccuracy) && l.horizontalAccuracy >= 0;
}

void LocationManager::requestLocation(LocationCompletion completion) {
  auto deliver = [completion = std::move(completion)](LocationResult result) {
    if (const auto* position = std::get_if<CLLocation>(&result); position && !isValid(*position)) {
      result = ErrorReason::Unavailable;
    }
    dispatch::Queue::main()->async([completion, result] { completion(result); });
  };
  std::shared_ptr<LocationSource> source;
  {
    std::lock_guard lock(sourceMutex());
    source = source_;
  }
  if (!source) {
    deliver(ErrorReason::NoPage);
    return;
  }
  source->locate(deliver);
}

}  // namespace location
