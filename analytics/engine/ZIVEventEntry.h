#pragma once

#include <functional>
#include <optional>
#include <string>

#include "analytics/store/ZIVValue.h"

namespace analytics {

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

}  // namespace analytics
