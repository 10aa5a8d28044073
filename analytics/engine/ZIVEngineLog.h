#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVLogContext.h"

namespace analytics {

// One line on the process's monitor whose contexts cost something to build (parameter
// descriptions, display names): they are built only when the line can be printed or
// recorded; otherwise the line goes out without them, as the monitor would drop them.
void zivLogDetailed(const ZIVLogCode& code,
                    const std::function<std::vector<ZIVLogContext>()>& contexts);

}  // namespace analytics
