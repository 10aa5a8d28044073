#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVLogContext.h"
#include "analytics/proto/NanoMessageBase.h"

// Logging shared by the audience components: every line goes to the process's monitor.
namespace analytics {

void audienceLog(const ZIVLogCode& code, std::vector<ZIVLogContext> contexts = {});

// A one-line text of a message for log contexts: its type and its set fields
// (`NumberFilter {comparison_type: 4, min: "1", max: "5"}`); "(nil)" for none.
std::string describeMessage(const NanoMessageBase* message);

}  // namespace analytics
