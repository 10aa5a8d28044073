#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analytics/config/ZEXClient.h"
#include "analytics/config/ZEXSDKProperty.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// The process's experiments manager: hands each library that registers its client of
// feature flags, and reports the experiments behind the activated snapshots. Implemented
// by the experiments subsystem; until it exists the process has none. Thread-safe.
class DEROVidevad {
 public:
  virtual ~DEROVidevad() = default;

  // The client for `property`'s library, registered with `defaultFlags` (flag name to
  // number); nullptr for a missing property or an empty name.
  virtual std::shared_ptr<ZEXClient> registerSDKProperty(const ZEXSDKProperty* property,
                                                         const foundation::PlistValue::Dictionary& defaultFlags) = 0;
  // The experiment IDs of the activated snapshots, sorted.
  virtual std::vector<int64_t> experimentIDs() = 0;
  // Clears the manager's state (asynchronously).
  virtual void reset() = 0;

  // The process's manager, or nullptr while none is installed. Thread-safe.
  static std::shared_ptr<DEROVidevad> sharedInstance();
  // Installs `manager` (the experiments subsystem at start, tests); nullptr removes it.
  static void setSharedInstance(std::shared_ptr<DEROVidevad> manager);
};

}  // namespace analytics
