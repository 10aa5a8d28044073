#pragma once

#include <cstdint>
#include <memory>

namespace adsupport {

// The app-tracking authorization of the phone platform (ATTrackingManager): where the
// user's answer to the tracking prompt is read.
//
// Not installed by default (this platform has no tracking prompt): shared() answers
// nullptr, which callers treat as "class not present". Tests install a source.
class ATTrackingManager {
 public:
  // The platform's status numbers.
  static constexpr uint64_t kNotDetermined = 0;
  static constexpr uint64_t kRestricted = 1;
  static constexpr uint64_t kDenied = 2;
  static constexpr uint64_t kAuthorized = 3;

  virtual ~ATTrackingManager() = default;

  // The current status; a newer platform may report numbers above kAuthorized.
  virtual uint64_t trackingAuthorizationStatus() const = 0;

  // The installed source, or nullptr (the default). Thread-safe.
  static std::shared_ptr<ATTrackingManager> shared();
  // Installs `manager`; nullptr removes it. Thread-safe.
  static void setShared(std::shared_ptr<ATTrackingManager> manager);
};

}  // namespace adsupport
