#pragma once

#include <cstdint>
#include <set>

#include "analytics/proto/AudienceMessages.h"
#include "platform/base/Error.h"

namespace analytics {

// The check every audience definition passes before it is stored. True when `audience`
// is usable given the IDs of the audiences accepted so far (`acceptedIDs` is not changed:
// the caller adds the ID after a true). False with an error of the library's domain
// through `error` (when given): code 9 for the audience itself, 10 for an event filter,
// 11 for a property filter, the description naming the rule. Filter IDs must lie in
// 0 ..< maxFiltersPerAudience and be unique across the audience's event and property
// filters; number and string filters must pass their own checks (which log their lines).
// A name, expression or list element that is not well-formed UTF-8 counts as absent.
// The limits are read from the configuration in force at each call.
[[nodiscard]] bool validateAudienceDefinition(const ZIVPBAudience& audience, const std::set<int32_t>& acceptedIDs,
                                              foundation::Error* error);

}  // namespace analytics
