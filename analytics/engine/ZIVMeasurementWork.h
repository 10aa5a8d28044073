#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/ZIVSeamRecorder.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "analytics/store/ZIVValue.h"
#include "platform/storekit/SKPaymentTransaction.h"

namespace analytics {

// The engine's set-up steps that belong to components built on top of it, in the order the
// set-up runs them (between the steps the engine does itself).
enum class ZIVSetUpStep {
  ConsentAndWipe,                  // consent read, wipe on withdrawal or app ID change
  Audience,                        // the audience manager
  PersonalizedAdsAndSessionNumber, // "_npa", then the session-number backfill
  SessionReporter,
  FirstOpen,
  StoredLinkOrDeferredDeepLink,
  AppAndOSUpdate,
  SearchAds,
};
const char* ZIVSetUpStepName(ZIVSetUpStep step);

// The host's event interceptor: it takes over public events instead of the engine
// (origin, name, parameters, timestamp in seconds since 1970).
using ZIVEventInterceptor = std::function<void(const std::string& origin, const std::string& name,
                                               const ZIVObjectParameters& parameters, double timestamp)>;

// An event on its way from the front to the engine's worker queue, as the caller gave it
// (the event record is made on the worker queue).
struct ZIVEventEntry {
  std::string origin;
  bool isPublicEvent = false;
  std::string name;
  ZIVObjectParameters parameters;
  double timestamp = 0;  // seconds since 1970
  bool enabled = true;
  bool ignoreEnabled = false;
  bool ignoreInterceptor = false;
  ZIVEventInterceptor interceptor;
  std::optional<ZIVObjectParameters> addedScreenParameters;
};

// The worker-side bodies of the engine's entry points: what runs on the worker queue once
// the engine has ordered a call (event and user-property entry, reads, reset,
// purchases, the life-cycle handlers, scheduling and upload) and the set-up steps of the
// components built on top of the engine. The engine calls these on its worker queue, except
// maxUserPropertiesForOrigin and shouldDisableAdPersonalization, which answer on the
// caller's thread and must therefore be thread-safe.
class ZIVMeasurementWork {
 public:
  virtual ~ZIVMeasurementWork() = default;

  // --- Set-up and life cycle. A step answers whether the set-up may go on.
  [[nodiscard]] virtual bool runSetUpStep(ZIVSetUpStep step) = 0;
  virtual void setPersonalizedAdsUserProperty() = 0;
  virtual void reportFirstOpen() = 0;
  virtual void updateSchedule() = 0;
  virtual void uploadData() = 0;
  // The engine's other requests (the deferred deep link) share the upload's one-request
  // mark and its session choice. Without an uploader: no mark, no background session.
  virtual void setNetworkRequestPending(bool pending) { (void)pending; }
  virtual bool shouldUseBackgroundSession() { return false; }
  // Becoming active with "measurement.upload.blacklist_internal" on: refreshes a
  // configuration at least 7 days old when the network is ready for a request.
  virtual void handleAppDidBecomeActive() = 0;
  // Resigning active, after every call made through the front before it: uploads.
  virtual void handleAppWillResignActive() = 0;
  // No longer called by the engine: entering the foreground only ends its background task,
  // on the calling thread.
  virtual void handleAppWillEnterForeground() = 0;
  virtual void setReportersEnabled(bool enabled) = 0;

  // --- Wipe and reset: whether the data was wiped and measurement restarted.
  [[nodiscard]] virtual bool resetAnalyticsData(const std::string& appInstanceID) = 0;

  // --- Entry.
  virtual void logEvent(const ZIVEventEntry& event) = 0;
  virtual void setUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute) = 0;
  virtual void removeUserAttribute(const std::string& name, const std::string& origin) = 0;
  virtual void setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters) = 0;
  virtual void setSessionTimeoutInterval(double seconds) = 0;

  // --- Reads.
  virtual std::map<std::string, std::shared_ptr<ZIVUserAttribute>> userProperties(bool includingInternal) = 0;
  virtual std::shared_ptr<ZIVUserAttribute> userAttributeWithName(const std::string& name) = 0;
  virtual int64_t maxUserPropertiesForOrigin(const std::string& origin) = 0;
  // Whether ad personalization is to be switched off; nothing when nothing says so.
  virtual std::optional<bool> shouldDisableAdPersonalization() = 0;

  // --- Purchases: the purchased transactions not reported before (those to report now),
  // in their order; and the release of fingerprints whose purchase was not reported.
  using Transactions = std::vector<storekit::SKPaymentTransactionPtr>;
  virtual Transactions filterPurchaseTransactions(const Transactions& transactions) = 0;
  virtual void releasePurchaseFingerprints(const std::vector<std::string>& fingerprints) = 0;

  // --- What the event pipeline asks of the components built on top, per event.
  // Sessions: whether the session has expired; extend it; start one at `timestamp`
  // (seconds since 1970) from an event logged while the app is not active.
  virtual bool isSessionExpired() = 0;
  virtual void extendSession() = 0;
  virtual void reportSessionStart(double timestamp, bool appInBackground) = 0;
  // Writes the advertising-ID-reset property "_lair" inside the event's write transaction,
  // when a user ID "_id" is stored and "_lair" is not. True when "_lair" was written: only
  // then does the pipeline clear the identity's flag (once that transaction has committed),
  // so a reset made before the user ID is marked when the ID comes.
  [[nodiscard]] virtual bool setLastAdvertisingIDResetUserProperty() = 0;
  // Lifetime value: whether the event is a purchase whose value is recorded, and the
  // recording inside the event's write transaction (false: the event is not stored).
  virtual bool isLifetimeValuePurchase(const ZIVEvent& event) = 0;
  [[nodiscard]] virtual bool recordLifetimeValue(const ZIVEvent& event) = 0;
};

// Until the later components exist: every call is recorded and answered neutrally. Steps
// go on; reset answers NO (so the front keeps its retry count); reads answer nothing;
// the maximum is 0; purchases are dropped. The pipeline's per-event seams are only counted
// (recorder().tallyOf), without a line or a kept call each: no session has expired, no
// event is a lifetime-value purchase, and recording one succeeds.
class ZIVRecordingMeasurementWork : public ZIVMeasurementWork {
 public:
  [[nodiscard]] bool runSetUpStep(ZIVSetUpStep step) override;
  void setPersonalizedAdsUserProperty() override { record("setPersonalizedAdsUserProperty"); }
  void reportFirstOpen() override { record("reportFirstOpen"); }
  void updateSchedule() override { record("updateSchedule"); }
  void uploadData() override { record("uploadData"); }
  void handleAppDidBecomeActive() override { record("handleAppDidBecomeActive"); }
  void handleAppWillResignActive() override { record("handleAppWillResignActive"); }
  void handleAppWillEnterForeground() override { record("handleAppWillEnterForeground"); }
  void setReportersEnabled(bool enabled) override { record("setReportersEnabled", enabled ? "YES" : "NO"); }
  [[nodiscard]] bool resetAnalyticsData(const std::string& appInstanceID) override;
  void logEvent(const ZIVEventEntry& event) override;
  void setUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute) override;
  void removeUserAttribute(const std::string& name, const std::string& origin) override;
  void setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters) override;
  void setSessionTimeoutInterval(double seconds) override;
  std::map<std::string, std::shared_ptr<ZIVUserAttribute>> userProperties(bool includingInternal) override;
  std::shared_ptr<ZIVUserAttribute> userAttributeWithName(const std::string& name) override;
  int64_t maxUserPropertiesForOrigin(const std::string& origin) override;
  std::optional<bool> shouldDisableAdPersonalization() override;
  Transactions filterPurchaseTransactions(const Transactions& transactions) override;
  void releasePurchaseFingerprints(const std::vector<std::string>& fingerprints) override;
  bool isSessionExpired() override { return tally("isSessionExpired", false); }
  void extendSession() override { tally("extendSession"); }
  void reportSessionStart(double, bool) override { tally("reportSessionStart"); }
  bool setLastAdvertisingIDResetUserProperty() override { return tally("setLastAdvertisingIDResetUserProperty"); }
  bool isLifetimeValuePurchase(const ZIVEvent&) override { return tally("isLifetimeValuePurchase", false); }
  bool recordLifetimeValue(const ZIVEvent&) override { return tally("recordLifetimeValue", true); }

  const ZIVSeamRecorder& recorder() const { return recorder_; }

 protected:
  // Counts a per-event seam call and answers `answer`.
  bool tally(const char* method, bool answer = false) {
    recorder_.tally(std::string("ZIVMeasurementWork.") + method);
    return answer;
  }

 private:
  void record(const std::string& method, std::string detail = {}) {
    recorder_.record("ZIVMeasurementWork." + method, std::move(detail));
  }
  ZIVSeamRecorder recorder_;
};

}  // namespace analytics
