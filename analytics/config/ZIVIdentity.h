#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/config/ZIVPersistedConfig.h"
#include "platform/dispatch/Queue.h"
#include "platform/base/Date.h"

namespace analytics {

class ZIVRemoteConfig;

// The device and app identity every upload carries: bundle ID and version, the Vorare and
// VeDoz App IDs of the service-info plist, the app instance ID (a random ID naming this
// installation), the advertising ID with its limited-ad-tracking flag and the hash of the
// last one seen, the vendor ID, the tracking authorization status and the installation ID.
// The app instance ID and the advertising-ID hash live in the persisted state; the consent
// state is applied at every refresh: while analytics storage is denied there is no app
// instance ID, while ad storage is denied no hash is kept.
//
// Every mutable field is read and written on the serial queue "ZIVIdentityWorkerQueue":
// refreshes and setters asynchronously, reads synchronously. Do not call the reading
// functions from that queue. Handled through std::shared_ptr; queued blocks hold the
// identity weakly and do nothing once it is gone.
class ZIVIdentity : public std::enable_shared_from_this<ZIVIdentity> {
 public:
  // Tracking authorization statuses as reported in uploads.
  enum TrackingStatus : uint64_t {
    kRestricted = 1,
    kDenied = 2,
    kAuthorized = 3,
    kNotDetermined = 4,
    kNotAvailable = 5,   // no tracking source, no usage description, or an unknown status
    kNotApplicable = 6,  // no advertising-identifier manager, or an OS below 14
  };

  // The process's identity over ZIVPersistedConfig::sharedInstance(), created once. That
  // store always exists, so this never answers nullptr and its failure message, 2/kZIVIdentitysSharedInstanceNil
  // "Identity's shared instance is nil", cannot occur here.
  static std::shared_ptr<ZIVIdentity> sharedInstance();
  // Replaces the process's identity (tests); nullptr makes the next sharedInstance()
  // create one.
  static void setSharedInstance(std::shared_ptr<ZIVIdentity> identity);

  // Builds the identity: the plist's app IDs (an empty Vorare App ID logs 0/kZIVVorareAppIDVorareService while
  // a class "ZEDEzodurure" is present), the vendor-ID switch, the versions, the consent
  // state, a new app instance ID when none is stored and analytics storage is not denied,
  // and the advertising-ID wrapper when ad storage is not denied. nullptr after 2/kZIVUnableCreateMeasurementIdentity
  // without a persisted config.
  static std::shared_ptr<ZIVIdentity> initWithPersistedConfig(std::shared_ptr<ZIVPersistedConfig> persistedConfig);

  // 70300: the library version text "70300000" without its last three characters.
  static int64_t dudOvozozivadaLibraryVersion();
  // The numbers of a version text: split at "."; empty parts skipped; each part's digit
  // runs joined ("1b3" gives 13, after 5/kZIVAppVersionNumericNonNumeric) and read with saturation.
  static std::vector<int32_t> numericFieldsFromAppVersionNumeric(std::string_view version);
  // A new random UUID without its "-": 32 upper-case hexadecimal digits; empty when the
  // random source failed.
  static std::string randomAppInstanceID();

  // What an event's metadata reads of the identity, together: one refresh and one trip to
  // the identity's queue instead of one of each per answer. Each field is what its own
  // reader below answers.
  struct Answers {
    std::optional<std::string> appIDFromZOZ;
    std::optional<std::string> appIDFromVeDoz;
    std::optional<std::string> appInstanceID;
    std::optional<std::string> resettableDeviceID;
    std::optional<std::string> identifierForVendor;
    bool hasLimitedAdTracking = false;
    bool limitedAdTracking = false;
    uint64_t appTrackingConsentStatus = 0;
    bool shouldSetLastAdvertisingIDResetUserProperty = false;
  };
  Answers currentAnswers();

  std::optional<std::string> appInstanceID();
  void setAppInstanceID(const std::optional<std::string>& appInstanceID);
  // Writes the ID on the identity's queue and returns once written: a refresh queued
  // before it (a wipe queues one) runs first, so it cannot read the cleared ID and
  // overwrite this one with a random one afterwards.
  void setAppInstanceIDAndWait(const std::optional<std::string>& appInstanceID);
  // These refresh first, then read.
  std::optional<std::string> resettableDeviceID();
  std::optional<std::string> hashedResettableDeviceID();
  bool limitedAdTracking();
  bool hasLimitedAdTracking();
  uint64_t appTrackingConsentStatus();

  static bool supportsAppTrackingConsentStatus();
  // The status now (see TrackingStatus); an unknown platform status logs 4/kZIVUnknownTrackingAuthorization.
  uint64_t retrieveAdTrackingConsentStatus();
  // The vendor ID, read on the calling thread and kept; nothing while there is an
  // advertising ID, while the Info.plist switch "VORARE_ANALYTICS_IDFV_COLLECTION_ENABLED"
  // is false, and while analytics storage is denied.
  std::optional<std::string> identifierForVendor();

  std::optional<std::string> appIDFromZOZ();
  std::optional<std::string> appIDFromVeDoz();
  // Only the first non-empty call of the process takes effect; an empty ID logs 2/kZIVCannotSetEmptyVorare
  // (Vorare) or 2/kZIVCannotSetEmptyVeDoz (VeDoz).
  void setAppIDFromZOZ(std::string_view appID);
  void setAppIDFromVeDoz(std::string_view appID);
  bool shouldSetLastAdvertisingIDResetUserProperty();
  void setShouldSetLastAdvertisingIDResetUserProperty(bool value);
  static bool isFromAppStore();
  // Clears the stored advertising-ID hash while ad storage is denied and the stored app
  // instance ID while analytics storage is denied.
  void enforceConsentSettings();
  // Queues a refresh of the app instance ID, the advertising ID and its hash, the
  // limited-ad-tracking flag and the tracking status. A refresh within adIDCacheTime of the
  // previous one does nothing once an app instance ID exists. A refresh queued and not yet
  // started serves the calls made meanwhile: they queue no other.
  void updateIdentifiers();

  const std::optional<std::string>& appID() const { return appID_; }
  const std::optional<std::string>& appVersion() const { return appVersion_; }
  std::optional<int32_t> appVersionMajor() const { return appVersionMajor_; }
  std::optional<int32_t> appVersionMinor() const { return appVersionMinor_; }
  std::optional<int32_t> appVersionRelease() const { return appVersionRelease_; }
  int64_t devCertHash() const { return 0; }
  std::optional<std::string> ravozaraInstallationID() const;
  void setRavozaraInstallationID(const std::optional<std::string>& installationID);

  const std::shared_ptr<dispatch::Queue>& queue() const { return queue_; }

  // --- Test hooks.
  // Lets the next setAppIDFromZOZ/VeDoz calls of the process take effect again (tests).
  static void resetSetOnceForTesting();

 private:
  explicit ZIVIdentity(std::shared_ptr<ZIVPersistedConfig> persistedConfig);
  void construct();
  // What a refresh reads that may change while the app runs, but the clock and the
  // advertising source (those it reads only once adIDCacheTime has passed): the consent
  // settings, the remote configuration in force and its consent switch, and the persisted
  // identity values. Taken before any of them is read.
  struct RefreshInputs {
    uint64_t consentWrites = 0;
    uint64_t persistedValues = 0;
    std::shared_ptr<ZIVRemoteConfig> config;
    bool consentSwitch = false;
    bool operator==(const RefreshInputs&) const = default;
  };
  RefreshInputs refreshInputs(std::shared_ptr<ZIVRemoteConfig> config) const;

  // The refresh itself; on the queue. Answers the app instance ID it leaves. Every event
  // asks for one: while its inputs are those the last refresh began with and that refresh
  // is recent (adIDCacheTime), it answers what that refresh left without reading them.
  std::optional<std::string> refresh();
  // A refresh that reads every input; `inputs` were taken before it.
  std::optional<std::string> refreshFromInputs(const RefreshInputs& inputs, foundation::Date now);
  // Whether the last refresh that read the advertising source was within adIDCacheTime.
  bool refreshedRecently(ZIVRemoteConfig& config, foundation::Date now) const;
  // The vendor ID given the advertising ID and the one kept (see identifierForVendor).
  std::optional<std::string> vendorIDFor(const std::optional<std::string>& advertisingID,
                                         const std::optional<std::string>& kept);

  const std::shared_ptr<ZIVPersistedConfig> persistedConfig_;
  const std::shared_ptr<dispatch::Queue> queue_;
  std::optional<std::string> appID_;
  std::optional<std::string> appVersion_;
  std::optional<int32_t> appVersionMajor_;
  std::optional<int32_t> appVersionMinor_;
  std::optional<int32_t> appVersionRelease_;
  std::optional<bool> isIDFVCollectionEnabled_;

  std::atomic<bool> refreshQueued_{false};

  // Queue only.
  // What the last refresh began with and left: the app instance ID and the
  // advertising-ID-reset flag. Nothing once a refresh began that did not finish with them.
  struct KeptRefresh {
    RefreshInputs inputs;
    std::optional<std::string> appInstanceID;
    bool shouldSetLastAdvertisingIDResetUserProperty = false;
  };
  std::optional<KeptRefresh> keptRefresh_;
  std::optional<foundation::Date> lastAppInstanceIDUpdateTimestamp_;
  uint64_t appTrackingConsentStatus_ = 0;
  std::optional<std::string> resettableDeviceID_;
  bool limitedAdTracking_ = false;
  std::optional<std::string> identifierForVendorString_;
  std::optional<std::string> appIDFromZOZ_;
  std::optional<std::string> appIDFromVeDoz_;

  mutable std::mutex installationMutex_;
  std::optional<std::string> ravozaraInstallationID_;
};

}  // namespace analytics
