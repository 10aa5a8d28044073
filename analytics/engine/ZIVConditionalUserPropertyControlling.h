#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/store/ZIVConditionalUserProperty.h"
#include "analytics/store/ZIVEvent.h"

namespace analytics {

// What the interop connector asks of the conditional user properties: set one from a
// record, clear one by name (logging a clear event), list those of a prefix and an origin;
// and what the event pipeline asks of them for every event.
class ZIVConditionalUserPropertyControlling {
 public:
  using Events = std::vector<std::shared_ptr<ZIVEvent>>;
  using Records = std::vector<ZIVConditionalUserProperty>;

  virtual ~ZIVConditionalUserPropertyControlling() = default;
  // On the worker queue, for every event the pipeline keeps: activates the properties the
  // event triggers and answers the events to write after it, in order; nothing on failure.
  virtual std::optional<Events> processEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>& event) = 0;
  // Any thread. Sets a copy of `record` under `name` (none: refused and logged); a record
  // without a value removes the property instead.
  virtual void setConditionalUserProperty(const ZIVConditionalUserProperty* record, const std::string& name) = 0;
  // Any thread. Removes `name`, logging `clearEvent` (when given) with the stored origin.
  virtual void clearConditionalUserPropertyWithClearEvent(std::shared_ptr<ZIVEvent> clearEvent,
                                                          const std::string& name) = 0;
  // Any thread; waits for the worker queue. The records whose name begins with `prefix`
  // and whose origin is `origin` (each when given and not empty); nothing when they could
  // not be read.
  virtual std::optional<Records> conditionalUserPropertiesWithNamePrefix(const std::optional<std::string>& prefix,
                                                                         const std::optional<std::string>& origin) = 0;
};

}  // namespace analytics
