#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"
#include "analytics/engine/ZIVScheduler.h"
#include "analytics/store/ZIVConditionalUserProperty.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVEvent.h"

namespace analytics {

// What the controller needs of the engine, looked up afresh for every request: its
// database, its scheduler, whether analytics is enabled and the way events are written.
struct ZIVConditionalUserPropertyEngine {
  std::shared_ptr<ZIVDatabase> database;
  std::shared_ptr<ZIVScheduler> scheduler;
  std::function<bool()> isEnabled;
  std::function<void(std::shared_ptr<ZIVEvent>)> writeEventOnWorkerQueue;
};

// Conditional user properties: user properties that a sibling library asks to be set
// only if and when a named trigger event is logged within a timeout, and that are removed
// once their time to live has run out after activation. Each transition may log an event
// the requester stored with the property (triggered, timed out, expired or cleared).
//
// Records live in the database's conditional_properties table; an active property's value
// is an ordinary user attribute of the same name. Nothing runs between events: time-outs
// and expiries are found when the pipeline hands the next event to
// processEventOnWorkerQueue. Every worker-queue operation is one database transaction, and
// its events are written only after that transaction has committed; events written here
// are not public, carry the record's origin and reach no listener or trigger.
//
// The caller-thread calls only check, copy and schedule (any thread); the *OnWorkerQueue
// calls run on the engine's worker queue. With no engine a request is dropped.
class ZIVConditionalUserPropertyController : public ZIVConditionalUserPropertyControlling,
                                             public std::enable_shared_from_this<ZIVConditionalUserPropertyController> {
 public:
  using Record = ZIVConditionalUserProperty;
  using EngineAccess = std::function<std::optional<ZIVConditionalUserPropertyEngine>()>;

  static constexpr double kMinimumSeconds = 0.001;
  static constexpr double kMaximumSeconds = 15552000;  // 180 days
  static constexpr double kQueryTimeoutSeconds = 30;

  // The process's controller, made on first use (thread-safe), reaching the engine through
  // ZIVMeasurement::sharedInstance().
  static std::shared_ptr<ZIVConditionalUserPropertyController> sharedInstance();
  // A controller reaching the engine through `engine` (tests).
  static std::shared_ptr<ZIVConditionalUserPropertyController> initWithEngineAccess(EngineAccess engine);

  // --- Any thread.
  // Checks a copy of `record` named `name` (isValidConditionalUserProperty; refusals are
  // logged, never reported), stamps its creation time and schedules its set, or its
  // removal when it has no value. None: 2/kZIVCannotSetNilConditional.
  void setConditionalUserProperty(const Record* record, const std::string& name) override;
  // Schedules the removal of `name` logging `clearEvent` (when given) with the stored
  // origin. A name that fails the name rule schedules nothing.
  void clearConditionalUserPropertyWithClearEvent(std::shared_ptr<ZIVEvent> clearEvent,
                                                  const std::string& name) override;
  // The records whose name begins with `prefix` and whose origin matches `origin` (each
  // when given and not empty), answered by the worker queue within 30 seconds; nothing
  // when analytics is disabled (3/kZIVCannotQueryConditionalUser), on a read failure (2/kZIVCannotQueryConditionalUserProperties) or after 30 s.
  std::optional<Records> conditionalUserPropertiesWithNamePrefix(const std::optional<std::string>& prefix,
                                                                 const std::optional<std::string>& origin) override;
  // Origin, name and value rules (the validators log), then 0.001 s <= trigger timeout
  // and time to live <= 180 days (2/kZIVInvalidConditionalUserProperty, 2/kZIVInvalidConditionalUserPropertyTime).
  static bool isValidConditionalUserProperty(const Record& record);

  // --- Worker queue.
  // Times out, expires and triggers (in that order, one transaction); after the commit
  // writes the timed-out and expired events and answers the triggered ones, which the
  // caller writes after `event`. Nothing when anything failed (all rolled back).
  std::optional<Events> processEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event) override;
  [[nodiscard]] bool removeTimedOutCUPWithTimedOutEvents(Events* timedOutEvents);
  [[nodiscard]] bool removeExpiredCUPWithExpiredEvents(Events* expiredEvents);
  std::optional<Events> updateConditionalUserPropertiesWithEventNameOnWorkerQueue(const std::string& eventName);
  void setConditionalUserPropertyOnWorkerQueue(const Record* record);
  void removeConditionalUserPropertyOnWorkerQueue(const Record* record);

 private:
  explicit ZIVConditionalUserPropertyController(EngineAccess engine) : engine_(std::move(engine)) {}

  std::optional<ZIVConditionalUserPropertyEngine> engine() const { return engine_ ? engine_() : std::nullopt; }
  void schedule(const char* blockID, std::function<void(ZIVConditionalUserPropertyController&)> work);

  EngineAccess engine_;
};

}  // namespace analytics
