#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZEXSDKProperty.h"
#include "analytics/proto/ExperimentMessages.h"
#include "platform/vorareutilities/ZUZMutableDictionary.h"

namespace analytics {

// The experiments version every request carries: "10000000" less its last three digits.
inline constexpr int64_t kZEXExperimentsVersion = 10000;

// The request form of a library (ClientProperty): name, diversion hash, version, app ID
// and custom properties. The diversion key is the property's own when set (even empty),
// else the app instance ID; the hash is the lower-case hex MD5 of "<key>-<name>". Nothing
// when there is no key: (1, kZEXDiversionKeyEmpty) "Diversion key is empty". While analytics storage
// is denied a library without its own key is left out too, with (6, kZEXAnalyticsStorageDeniedSDK) "Analytics
// storage is denied. SDK left out of the request. SDK name": the instance ID is withheld
// then, as everywhere else.
std::unique_ptr<ZIVPBClientProperty> clientPropertyProto(const ZEXSDKProperty& property);

// Builds the experiments request from the registered libraries. One per process
// (sharedInstance); tests make their own. Thread-safe: the manager adds properties while
// the fetch builds requests.
class ZEXExperimentRequestBuilder {
 public:
  static ZEXExperimentRequestBuilder& sharedInstance();

  // Stores a copy of `property` under its name, replacing an earlier one; nullptr logs
  // (2, 880000) "Cannot add an empty SDK property.".
  void addSDKProperty(const ZEXSDKProperty* property);
  // The app and device: platform "ios", OS version, device model, the first preferred
  // language lower-cased (left out when none), bundle ID, from the App Store, and the
  // experiments version.
  std::unique_ptr<ZIVPBAppProperty> appPropertyProto() const;
  // A new request: the app property and the request form of every stored library that
  // gives one (the list left out when none does).
  std::unique_ptr<ZIVPBExperimentRequest> request() const;

  // --- Test hooks.
  // Forgets every property (tests).
  void removeAllSDKPropertiesForTesting() { properties_.removeAllObjects(); }

 private:
  vorare::ZUZMutableDictionary<std::string, ZEXSDKProperty> properties_;
};

}  // namespace analytics
