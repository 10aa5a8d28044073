#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVLogContext.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

// One line on the process's monitor.
void zivLog(const ZIVLogCode& code,
            std::vector<ZIVLogContext> contexts = {});

// An object as a monitor context: property-list values as themselves, a value by its
// description, nil as nothing.
ZIVLogContext zivContext(const ZIVObject& object);

}  // namespace analytics
