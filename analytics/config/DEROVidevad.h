#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analytics/config/ZEXClient.h"
#include "analytics/config/ZEXSDKProperty.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// The process's experiments manager: hands each library that registers its client of
// feature flags, and reports the experiments behind the activated snapshots. Implemented
// by the experiments subsystem. Thread-safe.
class DEROVidevad {
 public:
  virtual ~DEROVidevad() = default;

  // The client for `property`'s library, registered with `defaultFlags` (flag name to
  // number or string); nullptr for a missing property, an empty name or a default of
  // another kind.
  virtual std::shared_ptr<ZEXClient> registerSDKProperty(const ZEXSDKProperty* property,
                                                         const foundation::PlistValue::Dictionary& defaultFlags) = 0;
  // The experiment IDs of the activated snapshots, sorted.
  virtual std::vector<int64_t> experimentIDs() = 0;
  // Clears the manager's state (asynchronously).
  virtual void reset() = 0;

  // The process's manager: the installed one, else the one the factory makes on first
  // use (once; every caller gets that one), else nullptr. Thread-safe.
  static std::shared_ptr<DEROVidevad> sharedInstance();
  // How sharedInstance() makes the manager on first use. Installed at start, before the
  // engine's first use; an empty function removes it.
  static void setSharedInstanceFactory(std::function<std::shared_ptr<DEROVidevad>()> factory);
  // Installs `manager` (tests); nullptr removes it, and the factory (if any) makes the
  // next one.
  static void setSharedInstance(std::shared_ptr<DEROVidevad> manager);
};

}  // namespace analytics
