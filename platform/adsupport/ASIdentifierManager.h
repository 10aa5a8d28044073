#pragma once

#include <memory>
#include <optional>
#include <string>

namespace adsupport {

// The advertising-identifier manager of the phone platform (ASIdentifierManager): the
// device's resettable advertising identifier and the old tracking switch.
//
// This platform has no advertising identifier, so no manager is installed: sharedManager()
// answers nullptr, which the analytics library treats as "framework not linked". Tests (or
// a port to a platform that has one) install a manager with setSharedManager.
class ASIdentifierManager {
 public:
  virtual ~ASIdentifierManager() = default;

  // The advertising identifier as upper-case UUID text ("E621E1F8-C36C-495A-93FC-
  // 0C247A3E6E5F"); the all-zero UUID when the user limited tracking; nothing when the
  // manager has no identifier to give.
  virtual std::optional<std::string> advertisingIdentifier() const = 0;
  // The tracking switch of OS versions below 14.
  virtual bool isAdvertisingTrackingEnabled() const = 0;

  // The installed manager, or nullptr (the default). Thread-safe.
  static std::shared_ptr<ASIdentifierManager> sharedManager();
  // Installs `manager`; nullptr removes it. Thread-safe.
  static void setSharedManager(std::shared_ptr<ASIdentifierManager> manager);
};

}  // namespace adsupport
