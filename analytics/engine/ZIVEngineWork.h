#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "analytics/engine/ZIVMeasurementWork.h"

namespace analytics {

class ZIVMeasurement;

// The production worker-side bodies: events go through the engine's entry and pipeline
// into the measurement database, user properties and default event parameters are stored,
// the reads answer from the database, and every origin may hold 25 user properties. The
// calls whose components come later (set-up steps, reset, links, purchases, life cycle)
// keep recording, as ZIVRecordingMeasurementWork does; the per-event seams (sessions,
// lifetime value, updateSchedule) are only counted.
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
  void updateSchedule() override { tally("updateSchedule"); }
  // Nothing is bundled or sent yet, so the upload of resigning active ends at once, and
  // with it the engine's background task.
  void handleAppWillResignActive() override;

 protected:
  std::shared_ptr<ZIVMeasurement> engine() const { return engine_.lock(); }

 private:
  const std::weak_ptr<ZIVMeasurement> engine_;
};

}  // namespace analytics
