#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/engine/ZIVBundler.h"
#include "analytics/engine/ZIVMeasurementWork.h"
#include "analytics/engine/ZIVUploader.h"

namespace analytics {

class ZIVMeasurement;

// The production worker-side bodies: events go through the engine's entry and pipeline
// into the measurement database, user properties and default event parameters are stored,
// the reads answer from the database, and every origin may hold 25 user properties.
// Enabling, consent and the data wipe (ZIVEngineWorkConsent.cpp), and the moments of an
// install's life (first open, the launch session, app and OS updates, the stored campaign
// link, ZIVEngineWorkInstall.cpp) are built here too. The calls whose components come later
// (audiences, purchases, life cycle) keep recording, as ZIVRecordingMeasurementWork
// does; the per-event seams not built yet (lifetime value) are only counted. Bundling,
// scheduling and uploading are its one ZIVBundler's and ZIVUploader's.
//
// Holds its engine weakly (the engine owns it); once the engine is gone every call does
// nothing. Called on the worker queue, except maxUserPropertiesForOrigin (any thread).
class ZIVEngineWork : public ZIVRecordingMeasurementWork {
 public:
  explicit ZIVEngineWork(std::weak_ptr<ZIVMeasurement> engine) : engine_(std::move(engine)) {}

  void logEvent(const ZIVEventEntry& event) override;
  void setUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute) override;
  void removeUserAttribute(const std::string& name, const std::string& origin) override;
  void setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters) override;
  std::map<std::string, std::shared_ptr<ZIVUserAttribute>> userProperties(bool includingInternal) override;
  std::shared_ptr<ZIVUserAttribute> userAttributeWithName(const std::string& name) override;
  int64_t maxUserPropertiesForOrigin(const std::string& origin) override;
  // Scheduling and uploading go to the work's one uploader (see ZIVUploader).
  void updateSchedule() override;
  void uploadData() override;
  void setNetworkRequestPending(bool pending) override;
  bool shouldUseBackgroundSession() override;
  // With the configuration at least 7 days old: fetches it when no request is in flight
  // (8/23143 otherwise).
  void handleAppDidBecomeActive() override;
  // Uploads what there is.
  void handleAppWillResignActive() override;
  // Keeps purchased transactions whose fingerprint is new (and stores it), or that have no
  // fingerprint (2/23139) or whose fingerprint could not be stored (1/23140); drops known
  // ones (4/23141).
  Transactions filterPurchaseTransactions(const Transactions& transactions) override;
  // Deletes each fingerprint from the database.
  void releasePurchaseFingerprints(const std::vector<std::string>& fingerprints) override;
  // Lifetime value: purchase events as the recorder counts them, recorded in the engine's
  // database inside the event's write transaction.
  bool isLifetimeValuePurchase(const ZIVEvent& event) override;
  bool recordLifetimeValue(const ZIVEvent& event) override;

  // The work's bundler and uploader, made on first use; nullptr once the engine is gone.
  // Worker queue only.
  ZIVBundler* bundler();
  std::shared_ptr<ZIVUploader> uploader();

  // --- Set-up steps, first open and sessions (ZIVEngineWorkInstall.cpp).
  [[nodiscard]] bool runSetUpStep(ZIVSetUpStep step) override;
  void reportFirstOpen() override { reportFirstOpenOnWorkerQueue(); }
  void setReportersEnabled(bool enabled) override;
  void setSessionTimeoutInterval(double seconds) override;
  bool isSessionExpired() override;
  void extendSession() override;
  void reportSessionStart(double timestamp, bool appInBackground) override {
    reportSessionStartOnWorkerQueue(timestamp, appInBackground);
  }

  // The first open, once per database: "_fi", "_fot" and "_f" in one transaction (a
  // failed write of any of them, "_f" lost included, keeps none, so the next start tries
  // again); the keychain's first-open count rises only after the commit. Otherwise (the
  // database has "_fot") the launch session only.
  void reportFirstOpenOnWorkerQueue();
  // Starts a session at `timestamp` when the session reporter finds it expired: "_sid",
  // "_sno", then "_s" ("_aib" = 1 for a background start while the setting allows it).
  void reportSessionStartOnWorkerQueue(double timestamp, bool appInBackground);
  // "_au"/"_ou" with the version before when the app's or the OS's version changed since
  // the last start; the first start only stores them.
  void reportAppUpdateOnWorkerQueue();
  void reportOSUpdateOnWorkerQueue();
  // A session number of 0 becomes the lifetime count of "_s" (1/23063 when unreadable).
  void backfillSessionNumber();
  // Makes the Search Ads reporter (the installed factory's; none when it makes none),
  // keeps it in the engine's state, enables it and starts it.
  void setUpSearchAdReporter();
  // The install time in seconds: "_fot"'s set time, else the oldest property's; 0 when
  // none can be read (1/23123, 2/24124).
  double firstOpenTimestamp();
  // The milliseconds truncated to the hour plus one hour.
  static int64_t timestampMillisRoundedUpToNextHour(int64_t milliseconds);
  // Size and modification time of a file system item; nothing for an empty path or a
  // missing item (5/23022 with the reason).
  struct FileAttributes {
    uint64_t size = 0;
    double modificationDate = 0;  // seconds since 1970
  };
  static std::optional<FileAttributes> fileAttributesForPath(const std::string& path);
  // Called with the name of each point the first open passes ("after _fi", "after _fot",
  // "after the commit", "after the keychain bump", "after the launch session"), so a test
  // can end the process there. Not thread-safe: set it before the engine starts.
  static void setCheckpointForTesting(std::function<void(std::string_view point)> hook);

  // --- Enabling, consent and wipe (ZIVEngineWorkConsent.cpp).
  [[nodiscard]] bool resetAnalyticsData(const std::string& appInstanceID) override;
  void setPersonalizedAdsUserProperty() override;
  std::optional<bool> shouldDisableAdPersonalization() override;
  bool setLastAdvertisingIDResetUserProperty() override;

  // The set-up's consent step: settles the consent, wipes on a withdrawal, an app ID
  // change or a retry, and records the identity's app IDs. Always lets the set-up go on.
  void setUpConsentAndWipe();
  // Deletes every measurement datum and starts afresh: the persisted suite, the monitor's
  // data, the database (its file at set-up), the remote configuration, a new session
  // reporter; the upload in flight is forgotten. False (nothing counted as wiped) when
  // the database or its file could not be removed.
  [[nodiscard]] bool wipeoutAnalyticsDataAndResetComponents();
  static bool shouldWipeDataWithAppID(const std::optional<std::string>& appID,
                                      const std::optional<std::string>& appIDFromZOZ,
                                      const std::optional<std::string>& appIDFromVeDoz,
                                      const std::optional<std::string>& persistedAppIDFromZOZ,
                                      const std::optional<std::string>& persistedAppIDFromVeDoz);
  // Makes the strongest consent settings at hand live (and persisted by the front).
  static void setProspectiveConsentSettings();
  // The Info.plist's "VORARE_ANALYTICS_REGISTRATION_WITH_AD_NETWORK_ENABLED"; YES unless it is NO.
  static bool shouldAllowAdNetworkRegistration();

 protected:
  std::shared_ptr<ZIVMeasurement> engine() const { return engine_.lock(); }

 private:
  const std::weak_ptr<ZIVMeasurement> engine_;
  std::unique_ptr<ZIVBundler> bundler_;
  std::shared_ptr<ZIVUploader> uploader_;
};

}  // namespace analytics
