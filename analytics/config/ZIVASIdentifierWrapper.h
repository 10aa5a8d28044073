#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/adsupport/ASIdentifierManager.h"

namespace analytics {

// Reaches the platform's advertising-identifier manager when one is present, so that the
// library works whether or not it is. Thread-safe.
class ZIVASIdentifierWrapper {
 public:
  static constexpr const char* kZeroAdvertisingID = "00000000-0000-0000-0000-000000000000";

  // Created once, over adsupport::ASIdentifierManager::sharedManager(); without a manager
  // it logs 7/kZIVAdSupportFrameworkNotCurrently "The AdSupport Framework is not currently linked. ..." at creation.
  static std::shared_ptr<ZIVASIdentifierWrapper> sharedInstance();

  explicit ZIVASIdentifierWrapper(std::shared_ptr<adsupport::ASIdentifierManager> manager)
      : sharedIdentifierManager_(std::move(manager)) {}

  // The advertising ID's text; nothing without a manager or an identifier.
  std::optional<std::string> resettableDeviceIDStringIfAvailable() const;
  // Whether a manager exists.
  bool hasLimitedAdTracking() const { return sharedIdentifierManager_ != nullptr; }
  // NO without a manager. On OS 14 or later: whether the ID is missing or all zeros;
  // below 14: the negation of the manager's tracking switch.
  bool limitedAdTracking() const;
  // Whether the OS is 14.0 or later; the second form for an OS major version already read.
  static bool iOS14OrAbove();
  static bool iOS14OrAbove(int osMajorVersion) { return osMajorVersion >= 14; }

  // --- Test hooks.
  // Forgets the shared instance, so the next sharedInstance() looks again (tests).
  static void resetSharedInstanceForTesting();

 private:
  const std::shared_ptr<adsupport::ASIdentifierManager> sharedIdentifierManager_;
};

}  // namespace analytics
