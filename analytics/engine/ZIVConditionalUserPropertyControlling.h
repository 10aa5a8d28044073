#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/ZIVSeamRecorder.h"
#include "analytics/store/ZIVEvent.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// What the interop connector asks of the conditional user properties: set one (described
// by the connector's checked keys), clear one by name, list those of an origin; and what
// the event pipeline asks of them for every event.
class ZIVConditionalUserPropertyControlling {
 public:
  using Events = std::vector<std::shared_ptr<ZIVEvent>>;

  virtual ~ZIVConditionalUserPropertyControlling() = default;
  // On the worker queue, for every event the pipeline keeps: activates the properties the
  // event triggers and answers the events to write after it, in order; nothing on failure.
  virtual std::optional<Events> processEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event) = 0;
  virtual void setConditionalUserProperty(const foundation::PlistValue::Dictionary& property) = 0;
  virtual void clearConditionalUserProperty(const std::string& name, const std::string& clearEventName,
                                            const foundation::PlistValue::Dictionary& clearEventParameters) = 0;
  virtual std::vector<foundation::PlistValue::Dictionary> conditionalUserPropertiesWithNamePrefix(
      const std::string& namePrefix, const std::string& origin) = 0;

  // The process's controller (VURUConditionalUserPropertyController's instance): the
  // recording default until conditional user properties are built. Thread-safe.
  static std::shared_ptr<ZIVConditionalUserPropertyControlling> sharedInstance();
  // Installs `controller`; nullptr restores the default.
  static void setSharedInstance(std::shared_ptr<ZIVConditionalUserPropertyControlling> controller);
};

// Until conditional user properties exist: set and clear are recorded; the list is empty;
// events are only counted (recorder().tallyOf) and give no events to write.
class ZIVRecordingConditionalUserPropertyController : public ZIVConditionalUserPropertyControlling {
 public:
  std::optional<Events> processEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>&) override {
    recorder_.tally("ZIVConditionalUserPropertyControlling.processEventOnWorkerQueue");
    return Events{};
  }
  void setConditionalUserProperty(const foundation::PlistValue::Dictionary& property) override;
  void clearConditionalUserProperty(const std::string& name, const std::string& clearEventName,
                                    const foundation::PlistValue::Dictionary& clearEventParameters) override;
  std::vector<foundation::PlistValue::Dictionary> conditionalUserPropertiesWithNamePrefix(
      const std::string& namePrefix, const std::string& origin) override;

  const ZIVSeamRecorder& recorder() const { return recorder_; }

 private:
  ZIVSeamRecorder recorder_;
};

}  // namespace analytics
