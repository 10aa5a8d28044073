#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/base/Date.h"

namespace location {

// One position of the device: degrees, metres (vertical accuracy negative: unknown), the
// moment.
struct CLLocation {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double horizontalAccuracy = 0;
  double verticalAccuracy = -1;
  foundation::Date timestamp;
};

// Why no position came.
enum class ErrorReason { Denied, Unavailable, Timeout, NoPage };
// "denied", "unavailable", "timeout", "no page".
std::string description(ErrorReason reason);

using LocationResult = std::variant<CLLocation, ErrorReason>;
using LocationCompletion = std::function<void(const LocationResult&)>;

// What finds a position: the page (the browser's geolocation) or a test's stand-in. It
// answers each request once, on any thread.
class LocationSource {
 public:
  virtual ~LocationSource() = default;
  virtual void locate(LocationCompletion completion) = 0;
};

// The shared locator: one request, one answer on the main queue.
class LocationManager {
 public:
  static LocationManager& shared();

  // The source later requests go to; nullptr: none (every request fails with NoPage).
  void setSource(std::shared_ptr<LocationSource> source);

  // Asks for one position. The completion runs once on the main queue, with the position
  // or the reason. A position with coordinates that are not finite or out of range, or a
  // horizontal accuracy that is negative or not finite, counts as Unavailable.
  void requestLocation(LocationCompletion completion);

  // A position fit to pass on.
  [[nodiscard]] static bool isValid(const CLLocation& location);

 private:
  std::shared_ptr<LocationSource> source_;
};

}  // namespace location
