#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

// A user property that waits for its trigger event, its time-out or its expiry: the
// record the measurement database stores and the audiences' controller works on. A plain
// copyable record; a fresh one has every field empty. Copies share the events, which
// nobody changes once they sit in a record.
class ZIVConditionalUserProperty {
 public:
  ZIVConditionalUserProperty() = default;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& origin() const { return origin_; }
  void setOrigin(std::string origin) { origin_ = std::move(origin); }
  // nullptr: no value (a request to remove the property).
  const ZIVValuePtr& value() const { return value_; }
  void setValue(ZIVValuePtr value) { value_ = std::move(value); }
  // Seconds since 1970.
  double creationTimestamp() const { return creationTimestamp_; }
  void setCreationTimestamp(double timestamp) { creationTimestamp_ = timestamp; }
  bool isActive() const { return active_; }
  void setActive(bool active) { active_ = active; }
  const std::optional<std::string>& triggerEventName() const { return triggerEventName_; }
  void setTriggerEventName(std::optional<std::string> name) { triggerEventName_ = std::move(name); }
  // Seconds.
  double triggerTimeout() const { return triggerTimeout_; }
  void setTriggerTimeout(double seconds) { triggerTimeout_ = seconds; }
  double timeToLive() const { return timeToLive_; }
  void setTimeToLive(double seconds) { timeToLive_ = seconds; }
  // Seconds since 1970.
  double triggeredTimestamp() const { return triggeredTimestamp_; }
  void setTriggeredTimestamp(double timestamp) { triggeredTimestamp_ = timestamp; }
  // The events logged when the property is triggered, times out or expires; each may be
  // absent.
  const std::shared_ptr<ZIVEvent>& triggeredEvent() const { return triggeredEvent_; }
  void setTriggeredEvent(std::shared_ptr<ZIVEvent> event) { triggeredEvent_ = std::move(event); }
  const std::shared_ptr<ZIVEvent>& timedOutEvent() const { return timedOutEvent_; }
  void setTimedOutEvent(std::shared_ptr<ZIVEvent> event) { timedOutEvent_ = std::move(event); }
  const std::shared_ptr<ZIVEvent>& expiredEvent() const { return expiredEvent_; }
  void setExpiredEvent(std::shared_ptr<ZIVEvent> event) { expiredEvent_ = std::move(event); }

 private:
  std::string name_;
  std::string origin_;
  ZIVValuePtr value_;
  double creationTimestamp_ = 0;
  bool active_ = false;
  std::optional<std::string> triggerEventName_;
  double triggerTimeout_ = 0;
  double timeToLive_ = 0;
  double triggeredTimestamp_ = 0;
  std::shared_ptr<ZIVEvent> triggeredEvent_;
  std::shared_ptr<ZIVEvent> timedOutEvent_;
  std::shared_ptr<ZIVEvent> expiredEvent_;
};

}  // namespace analytics
