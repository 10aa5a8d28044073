#pragma once

#include <optional>
#include <string>

namespace analytics {

// The measurement service's https base URL from the service-info plist
// (MEASUREMENT_SERVICE_URL), without a trailing "/"; nothing when it names none.
std::optional<std::string> measurementServiceBaseURLForExperiments();

}  // namespace analytics
