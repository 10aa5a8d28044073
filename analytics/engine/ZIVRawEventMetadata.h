#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVUserAttribute.h"

namespace analytics {

// What the consent filter reads of the identity.
struct ZIVConsentIdentity {
  bool supportsAppTrackingConsentStatus = false;
  uint64_t appTrackingConsentStatus = 0;
  // Whether a limited-ad-tracking answer (an advertising-identifier manager) exists.
  bool hasLimitedAdTracking = false;
  std::optional<std::string> resettableDeviceID;
  std::optional<std::string> identifierForVendor;
  std::optional<std::string> appInstanceID;

  // The identity's answers now, or as read together (with whether the OS reports a
  // tracking status).
  static ZIVConsentIdentity fromIdentity(ZIVIdentity& identity);
  static ZIVConsentIdentity fromAnswers(const ZIVIdentity::Answers& answers, bool supportsAppTrackingConsentStatus);
  bool operator==(const ZIVConsentIdentity&) const = default;
};

// Puts the identifiers that consent allows into a bundle (raw-event metadata here, every
// queued bundle again before an upload):
//  - a consent string of at least 4 characters goes to slot 40; its third character "0"
//    denies ad storage, its fourth "0" analytics storage; an empty one clears slot 40;
//    one of 1 to 3 characters is neither stored nor read;
//  - the tracking status goes to slot 41 unless it is 6; tracking is allowed with status 3,
//    or always while `gateIDFAOnATTMAS` is off or the status is not supported;
//  - the advertising ID (slot 19) when a limited-ad-tracking answer exists, tracking is
//    allowed, ad storage is not denied and there is an ID; otherwise the vendor ID (slot
//    20) unless analytics storage is denied; the app instance ID (slot 22) unless denied;
//    a slot already set is kept;
//  - then denied ad storage clears slot 19, denied analytics storage slots 20 and 22.
void applyConsentToIdentifiers(ZIVPBMeasurementBundle& bundle, const std::optional<std::string>& consentSignals,
                               bool gateIDFAOnATTMAS, const ZIVConsentIdentity& identity);
// The same with the consent string of ZIVConsentSettingsUtil, the configuration's gate
// ("measurement.attmas_gate") and the identity's answers now.
void applyConsentToIdentifiers(ZIVPBMeasurementBundle& bundle, ZIVIdentity& identity, ZIVRemoteConfig& config);

// Everything a raw-event metadata message is made of besides the user properties: app,
// device, library and the consent-filtered identifiers.
struct ZIVRawEventMetadataFacts {
  std::optional<std::string> appID;
  bool isFromAppStore = false;
  std::optional<std::string> appVersion;
  std::optional<std::string> appIDFromZOZ;
  std::optional<std::string> appIDFromVeDoz;
  std::optional<std::string> installationID;
  std::optional<int32_t> appVersionMajor;
  std::optional<int32_t> appVersionMinor;
  std::optional<int32_t> appVersionRelease;
  bool limitedAdTracking = false;
  ZIVConsentIdentity consentIdentity;
  std::optional<std::string> consentSignals;
  bool gateIDFAOnATTMAS = false;
  std::string deviceModel;
  std::string deviceOSVersion;
  std::optional<std::string> language;
  int32_t timeZoneOffsetMinutes = 0;

  // The identity's (`answers`, read together), the consent's, the configuration's and the
  // device's answers now.
  static ZIVRawEventMetadataFacts read(ZIVIdentity& identity, const ZIVIdentity::Answers& answers,
                                       ZIVRemoteConfig& config);
  bool operator==(const ZIVRawEventMetadataFacts&) const = default;
};

using ZIVUserAttributes = std::vector<std::shared_ptr<ZIVUserAttribute>>;

// The metadata message every raw event points to: protocol version 1, platform "ios", the
// app (ID, "manual_install" outside the App Store, version and its numbers), the ZOZ app
// ID or else the VeDoz app ID, the library version, the installation ID, the
// consent-filtered identifiers, the limited-ad-tracking flag when known, the device (model,
// OS version, time-zone offset, language) and every user property given, in order (slot 2
// unset without any).
std::unique_ptr<ZIVPBMeasurementBundle> createRawEventMetadata(const ZIVRawEventMetadataFacts& facts,
                                                               const ZIVUserAttributes& userAttributes);

// The last metadata made, kept while its inputs stay the same: the message, its encoding
// and its fingerprint (the 64 least significant bits of the encoding's MD5). A different
// fact or user property (origin, name, value or set time) makes it anew. Not thread-safe.
class ZIVRawEventMetadataCache {
 public:
  struct Metadata {
    std::shared_ptr<const ZIVPBMeasurementBundle> message;
    std::vector<uint8_t> encoded;
    int64_t fingerprint = 0;
  };

  // The metadata of these inputs; nullptr when it could not be encoded.
  const Metadata* metadataFor(const ZIVRawEventMetadataFacts& facts, const ZIVUserAttributes& userAttributes);
  void clear() { built_.reset(); }

 private:
  static bool sameAttributes(const ZIVUserAttributes& a, const ZIVUserAttributes& b);

  std::optional<ZIVRawEventMetadataFacts> facts_;
  ZIVUserAttributes attributes_;
  std::optional<Metadata> built_;
};

}  // namespace analytics
