#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "analytics/engine/ZIVBundler.h"
#include "analytics/engine/ZIVMeasurementWork.h"
#include "analytics/engine/ZIVUploader.h"

namespace analytics {

class ZIVMeasurement;

// The production worker-side bodies: events go through the engine's entry and pipeline
// into the measurement database, user properties and default event parameters are stored,
// the reads answer from the database, and every origin may hold 25 user properties. The
// calls whose components come later (set-up steps, reset, links, purchases, life cycle)
// keep recording, as ZIVRecordingMeasurementWork does; the per-event seams (sessions,
// lifetime value) are only counted. Bundling, scheduling and uploading are its one
// ZIVBundler's and ZIVUploader's.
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

 protected:
  std::shared_ptr<ZIVMeasurement> engine() const { return engine_.lock(); }

 private:
  const std::weak_ptr<ZIVMeasurement> engine_;
  std::unique_ptr<ZIVBundler> bundler_;
  std::shared_ptr<ZIVUploader> uploader_;
};

}  // namespace analytics
