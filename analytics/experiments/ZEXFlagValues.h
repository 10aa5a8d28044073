#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analytics/proto/ExperimentMessages.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// The flag message of a default given at registration: `name` (an empty one is accepted)
// with a string value in string_value, a real in double_value, and an integer or a
// Boolean in int_value (true is 1). nullptr after (1, kZEXFlagValueInvalid) "Flag value is invalid",
// with the value's kind as context, for any other kind (a date, data, an array, a
// dictionary). bool_value is never written here: only the service sends it.
std::unique_ptr<ZIVPBFlag> experimentFlagMessage(const std::string& name, const foundation::PlistValue& value);

// The value a flag look-up answers: int_value, else double_value, else string_value,
// else bool_value, whichever is set first in that order; nothing for no flag or one
// without any value.
std::optional<foundation::PlistValue> experimentFlagValue(const ZIVPBFlag* flag);

}  // namespace analytics
