/*
 * Builds the metadata bundle that goes with raw events. Facts are read from the identity, the
 * environment and the remote configuration, then written into a bundle whose identifier fields
 * follow consent and tracking status. The cache keeps the last encoded bundle and its fingerprint,
 * and rebuilds only when the facts or the user attributes change.
 */
#include "analytics/engine/ZIVRawEventMetadata.h"

#include "analytics/config/ZIVASIdentifierWrapper.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVEnvironmentInfo.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics {
namespace {

constexpr uint64_t kTrackingAuthorized = 3;
constexpr uint64_t kTrackingNotApplicable = 6;

// An identifier already in the bundle wins over the new value.
void setStringUnlessSet(ZIVPBMeasurementBundle& bundle, int32_t slot, const std::optional<std::string>& value) {
  if (value && !NanoHasField(&bundle, slot)) NanoSetString(&bundle, slot, *value);
}

void setStringWhenPresent(ZIVPBMeasurementBundle& bundle, int32_t slot, const std::optional<std::string>& value) {
  if (value) NanoSetString(&bundle, slot, *value);
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

ZIVConsentIdentity ZIVConsentIdentity::fromIdentity(ZIVIdentity& identity) {
  return fromAnswers(identity.currentAnswers(), ZIVIdentity::supportsAppTrackingConsentStatus());
}

ZIVConsentIdentity ZIVConsentIdentity::fromAnswers(const ZIVIdentity::Answers& answers,
                                                   bool supportsAppTrackingConsentStatus) {
  ZIVConsentIdentity identity;
  identity.supportsAppTrackingConsentStatus = supportsAppTrackingConsentStatus;
  // Without support, the status keeps its default, and the consent rules below ignore it.
  if (identity.supportsAppTrackingConsentStatus) identity.appTrackingConsentStatus = answers.appTrackingConsentStatus;
  identity.hasLimitedAdTracking = answers.hasLimitedAdTracking;
  identity.resettableDeviceID = answers.resettableDeviceID;
  identity.identifierForVendor = answers.identifierForVendor;
  identity.appInstanceID = answers.appInstanceID;
  return identity;
}

void applyConsentToIdentifiers(ZIVPBMeasurementBundle& bundle, const std::optional<std::string>& consentSignals,
                               bool gateIDFAOnATTMAS, const ZIVConsentIdentity& identity) {
  bool adDenied = false;
  bool analyticsDenied = false;
  // A signal string of four or more characters is stored. A '0' at index 2 denies ad identifiers
  // and a '0' at index 3 denies analytics identifiers; for example, "1101" denies only ads. A
  // string of one to three characters leaves the field as it was and denies nothing, while an
  // empty or absent string clears it.
  if (consentSignals && consentSignals->size() >= 4) {
    NanoSetString(&bundle, bundle_slot::kConsentSignals, *consentSignals);
    adDenied = (*consentSignals)[2] == '0';
    analyticsDenied = (*consentSignals)[3] == '0';
  } else if (!consentSignals || consentSignals->empty()) {
    NanoClearField(&bundle, bundle_slot::kConsentSignals);
  }

  bool allowed = true;
  // Status 6 is never written. With the gate on, only status 3 allows the advertising ID; for
  // example, status 2 blocks it with the gate on but not with it off. Without status support, the
  // advertising ID is always allowed.
  if (identity.supportsAppTrackingConsentStatus) {
    const uint64_t status = identity.appTrackingConsentStatus;
    if (status != kTrackingNotApplicable) {
      NanoSetInt32(&bundle, bundle_slot::kTrackingStatus, static_cast<int32_t>(status));
    }
    allowed = status == kTrackingAuthorized || !gateIDFAOnATTMAS;
  }

  // The advertising ID needs all four conditions. Otherwise the vendor ID is used, unless
  // analytics consent is denied.
  const bool useAdvertisingID =
      identity.hasLimitedAdTracking && allowed && !adDenied && identity.resettableDeviceID.has_value();
  if (useAdvertisingID) {
    setStringUnlessSet(bundle, bundle_slot::kAdvertisingID, identity.resettableDeviceID);
  } else if (identity.identifierForVendor && !analyticsDenied) {
    setStringUnlessSet(bundle, bundle_slot::kVendorID, identity.identifierForVendor);
  }
  // The app instance ID is added only when it is non-empty and analytics consent is not denied.
  if (!analyticsDenied && nonEmpty(identity.appInstanceID)) {
    setStringUnlessSet(bundle, bundle_slot::kAppInstanceID, identity.appInstanceID);
  }

  // The clears come last because setStringUnlessSet keeps values already present. This way, a
  // denied identifier is removed even if it was in the bundle before this call.
  if (adDenied) NanoClearField(&bundle, bundle_slot::kAdvertisingID);
  if (analyticsDenied) {
    NanoClearField(&bundle, bundle_slot::kVendorID);
    NanoClearField(&bundle, bundle_slot::kAppInstanceID);
  }
}

void applyConsentToIdentifiers(ZIVPBMeasurementBundle& bundle, ZIVIdentity& identity, ZIVRemoteConfig& config) {
  applyConsentToIdentifiers(bundle, ZIVConsentSettingsUtil::consentSignals(), config.gateIDFAOnATTMASEnabled(),
                            ZIVConsentIdentity::fromIdentity(identity));
}

ZIVRawEventMetadataFacts ZIVRawEventMetadataFacts::read(ZIVIdentity& identity, const ZIVIdentity::Answers& answers,
                                                        ZIVRemoteConfig& config) {
  ZIVRawEventMetadataFacts facts;
  facts.appID = identity.appID();
  facts.isFromAppStore = ZIVIdentity::isFromAppStore();
  facts.appVersion = identity.appVersion();
  facts.appIDFromZOZ = answers.appIDFromZOZ;
  facts.appIDFromVeDoz = answers.appIDFromVeDoz;
  facts.installationID = identity.ravozaraInstallationID();
  facts.appVersionMajor = identity.appVersionMajor();
  facts.appVersionMinor = identity.appVersionMinor();
  facts.appVersionRelease = identity.appVersionRelease();
  // The device's facts in one look at the environment: this runs for every event.
  auto device = ZIVEnvironmentInfo::sharedInstance().currentFacts();
  facts.consentIdentity =
      ZIVConsentIdentity::fromAnswers(answers, ZIVASIdentifierWrapper::iOS14OrAbove(device.osMajorVersion));
  // The value is copied only under the flag, matching createRawEventMetadata, which writes it only
  // then.
  if (facts.consentIdentity.hasLimitedAdTracking) facts.limitedAdTracking = answers.limitedAdTracking;
  facts.consentSignals = ZIVConsentSettingsUtil::consentSignals();
  facts.gateIDFAOnATTMAS = config.gateIDFAOnATTMASEnabled();
  facts.deviceModel = std::move(device.deviceModel);
  facts.deviceOSVersion = std::move(device.deviceOSVersion);
  facts.language = std::move(device.language);
  facts.timeZoneOffsetMinutes = device.timeZoneOffsetMinutes;
  return facts;
}

std::unique_ptr<ZIVPBMeasurementBundle> createRawEventMetadata(const ZIVRawEventMetadataFacts& facts,
                                                               const ZIVUserAttributes& userAttributes) {
  auto metadata = ZIVPBMeasurementBundle::create();
  auto* bundle = metadata.get();
  NanoSetInt32(bundle, bundle_slot::kProtocolVersion, 1);
  NanoSetString(bundle, bundle_slot::kPlatform, "ios");
  setStringWhenPresent(*bundle, bundle_slot::kAppID, facts.appID);
  // The install-source field is written only for builds that did not come from the App Store.
  if (!facts.isFromAppStore) NanoSetString(bundle, bundle_slot::kInstallSource, "manual_install");
  setStringWhenPresent(*bundle, bundle_slot::kAppVersion, facts.appVersion);
  // At most one of the two app IDs is written. The ZOZ ID wins, and an empty string counts as
  // absent.
  if (nonEmpty(facts.appIDFromZOZ)) {
    NanoSetString(bundle, bundle_slot::kZozAppID, *facts.appIDFromZOZ);
  } else if (nonEmpty(facts.appIDFromVeDoz)) {
    NanoSetString(bundle, bundle_slot::kVedozAppID, *facts.appIDFromVeDoz);
  }
  NanoSetInt64(bundle, bundle_slot::kLibraryVersion, ZIVIdentity::dudOvozozivadaLibraryVersion());
  setStringWhenPresent(*bundle, bundle_slot::kInstallationID, facts.installationID);
  if (facts.appVersionMajor) NanoSetInt32(bundle, bundle_slot::kAppVersionMajor, *facts.appVersionMajor);
  if (facts.appVersionMinor) NanoSetInt32(bundle, bundle_slot::kAppVersionMinor, *facts.appVersionMinor);
  if (facts.appVersionRelease) NanoSetInt32(bundle, bundle_slot::kAppVersionRelease, *facts.appVersionRelease);
  applyConsentToIdentifiers(*bundle, facts.consentSignals, facts.gateIDFAOnATTMAS, facts.consentIdentity);
  if (facts.consentIdentity.hasLimitedAdTracking) {
    NanoSetBool(bundle, bundle_slot::kLimitedAdTracking, facts.limitedAdTracking);
  }
  NanoSetString(bundle, bundle_slot::kDeviceModel, facts.deviceModel);
  NanoSetString(bundle, bundle_slot::kOSVersion, facts.deviceOSVersion);
  NanoSetInt32(bundle, bundle_slot::kTimeZoneOffset, facts.timeZoneOffsetMinutes);
  setStringWhenPresent(*bundle, bundle_slot::kLanguage, facts.language);
  // Null attributes and attributes without a proto message are skipped. No array is written for an
  // empty list.
  if (!userAttributes.empty()) {
    std::vector<ArrayItem> properties;
    properties.reserve(userAttributes.size());
    for (const auto& attribute : userAttributes) {
      if (auto message = attribute ? attribute->protoUserAttribute() : nullptr) {
        properties.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(message)));
      }
    }
    NanoSetArray(bundle, bundle_slot::kUserAttributes, properties);
  }
  return metadata;
}

// The comparison is by position, so the same attributes in another order count as different. A
// null attribute or null value matches only another null. Origin, name, last-set time, value type
// and content must all be equal.
bool ZIVRawEventMetadataCache::sameAttributes(const ZIVUserAttributes& a, const ZIVUserAttributes& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (!x || !y) {
      if (x != y) return false;
      continue;
    }
    if (x->origin() != y->origin() || x->name() != y->name() || x->lastSetTimestamp() != y->lastSetTimestamp()) {
      return false;
    }
    const auto& v = x->value();
    const auto& w = y->value();
    if (!v || !w) {
      if (v != w) return false;
      continue;
    }
    if (v->valueType() != w->valueType() || v->content() != w->content()) return false;
  }
  return true;
}

const ZIVRawEventMetadataCache::Metadata* ZIVRawEventMetadataCache::metadataFor(
    const ZIVRawEventMetadataFacts& facts, const ZIVUserAttributes& userAttributes) {
  // The returned pointer refers into built_ and stays valid only until the next call that
  // rebuilds.
  if (built_ && facts_ && *facts_ == facts && sameAttributes(attributes_, userAttributes)) return &*built_;
  // The old entry is dropped before rebuilding, so an encoding failure returns null and leaves no
  // entry. Because built_ is empty, the next call rebuilds even with the same facts.
  built_.reset();
  auto message = createRawEventMetadata(facts, userAttributes);
  auto encoded = message->protoBuffer();
  if (!encoded || encoded->empty()) return nullptr;
  Metadata made;
  // The fingerprint is computed from the encoded bytes, so identical bundles get identical
  // fingerprints.
  made.fingerprint = ziv_64LSBMD5(*encoded);
  made.encoded = std::move(*encoded);
  made.message = std::move(message);
  facts_ = facts;
  attributes_ = userAttributes;
  built_ = std::move(made);
  return &*built_;
}

}  // namespace analytics
