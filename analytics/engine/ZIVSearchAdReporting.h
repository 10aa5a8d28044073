#pragma once

#include <functional>
#include <memory>

#include "analytics/config/ZIVPersistedConfig.h"
#include "platform/dispatch/Queue.h"

namespace analytics {

// The engine's view of the Search Ads reporter: the set-up makes one, enables it and
// starts it; enabling and disabling collection switch it. The reporter itself lives with
// the other automatic reporters; the factory they fill in (ZIVExtensions::searchAdReporter)
// makes it. Without a factory the engine has none and Search Ads attribution is never
// asked. Worker queue only.
class ZIVSearchAdReporting {
 public:
  // A reporter whose alarm runs on the worker queue, over the engine's persisted state;
  // nullptr when none is to run (its reasons are the reporter's).
  using Factory = std::function<std::shared_ptr<ZIVSearchAdReporting>(std::shared_ptr<dispatch::Queue> workerQueue,
                                                                      std::shared_ptr<ZIVPersistedConfig>)>;

  virtual ~ZIVSearchAdReporting() = default;

  // Asks for the attribution now or when the next lookup is due.
  virtual void start() = 0;
  // Off cancels a pending lookup; on does not arm one again (the next engine start does).
  virtual void setSearchAdReporterEnabled(bool enabled) = 0;
  virtual bool isSearchAdReporterEnabled() const = 0;
};

}  // namespace analytics
