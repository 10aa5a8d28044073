#pragma once

#include <functional>
#include <string>

#include "analytics/store/ZIVValue.h"

namespace analytics {

// Where the records send the internal events they raise (the error event "_err"): the
// engine installs its logger once when the library is loaded (the extensions' logger, else
// the front, which logs them as non-public events on its worker queue). Until then such
// events are dropped. Thread-safe.
using ZIVInternalEventLogger =
    std::function<void(const std::string& origin, const std::string& name, const ZIVObjectParameters& parameters)>;

// Replaces the logger; an empty function drops events again.
void setInternalEventLogger(ZIVInternalEventLogger logger);
// Hands the event to the installed logger, or drops it.
void logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                const ZIVObjectParameters& parameters);

}  // namespace analytics
