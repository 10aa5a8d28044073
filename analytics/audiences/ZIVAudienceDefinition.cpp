/*
 * Checks an audience definition before it is accepted: its ID, then its total filter count against
 * the configured maximum, then each event filter and each property filter in turn. The first rule
 * that fails stops the check and is reported through `fail`, which sets the error's code and
 * description and returns false. One FilterIDRules is shared by all of the audience's filters, so
 * filter IDs must be unique across both kinds. The value filters of parameters and properties both
 * go through checkValueFilter, which leaves the number and string rules to their own validators.
 */
#include "analytics/audiences/ZIVAudienceDefinition.h"

#include <memory>
#include <variant>
#include <vector>

#include "analytics/audiences/ZIVMessageItems.h"
#include "analytics/audiences/ZIVNumberFilter.h"
#include "analytics/audiences/ZIVStringFilter.h"
#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics {

namespace {

// One error code per level at which a rule can fail, so a caller can tell a failure of the
// audience itself from one inside an event or property filter.
constexpr int64_t kAudienceError = 9;
constexpr int64_t kEventFilterError = 10;
constexpr int64_t kPropertyFilterError = 11;

// True only for a string that is present and non-empty; an absent field and an empty string both
// count as missing.
bool nonEmptyString(const NanoMessageBase& message, int32_t slot) {
  auto text = NanoGetString(&message, slot);
  return text && !text->empty();
}

// Returns false so that a check can report and stop in a single `return fail(...)`.
bool fail(foundation::Error* error, int64_t code, const char* description) {
  setErrorOut(error, code, description);
  return false;
}

// The rules shared by event and property filters: the ID and its uniqueness.
struct FilterIDRules {
  // Exclusive upper bound for filter IDs, taken from the configuration's per-audience filter
  // limit.
  int32_t maxFilters;
  // The IDs already taken in this audience, kept across its event and property filters.
  std::set<int32_t> seen;

  // nullptr when the ID is acceptable (and now taken), else the failing rule's text.
  const char* check(const NanoMessageBase& filter, int32_t slot, const char* missing, const char* outOfRange,
                    const char* duplicate) {
    if (!NanoHasField(&filter, slot)) return missing;
    const int32_t id = NanoGetInt32(&filter, slot);
    // With maxFilters 3, IDs 0, 1 and 2 pass, while 3 and -1 are out of range; a maxFilters of 0
    // or less rejects every ID.
    if (id < 0 || id >= maxFilters) return outOfRange;
    // insert reports false when the ID is already present, for example an event filter and a
    // property filter that both use ID 2; an ID is recorded only after it passed the range check.
    if (!seen.insert(id).second) return duplicate;
    return nullptr;
  }
};

// The exactly-one rule and the sub-filter's own check; nullptr when the Filter passes.
const char* checkValueFilter(const ZIVPBFilter& filter, const char* notExactlyOne, const char* badNumber,
                             const char* badString) {
  // Both sub-filters are fetched so that the exactly-one rule can be tested before either is
  // validated.
  auto numberFilter = NanoGetMessage<ZIVPBNumberFilter>(&filter, filter_slot::kNumberFilter);
  auto stringFilter = NanoGetMessage<ZIVPBStringFilter>(&filter, filter_slot::kStringFilter);
  // Equal truth values mean both are present or both are absent; in either case the Filter is
  // refused before any sub-filter check runs.
  if (static_cast<bool>(numberFilter) == static_cast<bool>(stringFilter)) return notExactlyOne;
  if (numberFilter && !validateNumberFilter(*numberFilter)) return badNumber;
  if (stringFilter && !isValidStringFilter(*stringFilter)) return badString;
  return nullptr;
}

bool checkEventFilter(const ZIVPBEventFilter& filter, FilterIDRules& ids, int32_t maxParameters,
                      foundation::Error* error) {
  namespace slot = event_filter_slot;
  // The rules are checked in this order: event name, ID, count filter, parameter count, and then
  // each parameter filter.
  if (!nonEmptyString(filter, slot::kEventName)) return fail(error, kEventFilterError, "Event filter missing event name");
  if (const char* refusal = ids.check(filter, slot::kFilterID, "Missing event filter ID",
                                      "Event filter ID is out of range", "Duplicate event filter ID")) {
    return fail(error, kEventFilterError, refusal);
  }
  // The count filter is optional. When present it must compare whole counts, so one marked to
  // match as float is refused before its own validation runs.
  if (auto countFilter = NanoGetMessage<ZIVPBNumberFilter>(&filter, slot::kCountFilter)) {
    if (NanoGetBool(countFilter.get(), number_filter_slot::kMatchAsFloat)) {
      return fail(error, kEventFilterError, "Event filter has float event count filter");
    }
    if (!validateNumberFilter(*countFilter)) {
      return fail(error, kEventFilterError, "Event filter has invalid event count filter");
    }
  }
  const auto parameterFilters = messageItems<ZIVPBFilter>(&filter, slot::kFilters);
  // A negative configured maximum is clamped to 0, so the cast to size_t cannot wrap. With
  // maxParameters 2, three parameter filters fail here before any of them is inspected.
  if (parameterFilters.size() > static_cast<size_t>(std::max(maxParameters, 0))) {
    return fail(error, kEventFilterError, "Event filter parameters filters count out of range");
  }
  for (const auto& parameterFilter : parameterFilters) {
    // Each parameter filter needs a non-empty parameter name before its value filter is checked.
    if (!nonEmptyString(*parameterFilter, filter_slot::kParamName)) {
      return fail(error, kEventFilterError, "Event filter missing parameter name");
    }
    if (const char* refusal = checkValueFilter(*parameterFilter,
                                               "Event filter must have exactly one of number or string filter",
                                               "Event filter has invalid number filter",
                                               "Event filter has invalid string filter")) {
      return fail(error, kEventFilterError, refusal);
    }
  }
  return true;
}

bool checkPropertyFilter(const ZIVPBPropertyFilter& filter, FilterIDRules& ids, foundation::Error* error) {
  namespace slot = property_filter_slot;
  if (!nonEmptyString(filter, slot::kPropertyName)) {
    return fail(error, kPropertyFilterError, "Property filter missing property name");
  }
  if (const char* refusal = ids.check(filter, slot::kFilterID, "Missing property filter ID",
                                      "Property filter ID is out of range", "Duplicate property filter ID")) {
    return fail(error, kPropertyFilterError, refusal);
  }
  // Unlike an event filter's parameters, a property filter must carry exactly one value Filter,
  // and a missing one is an error of its own.
  auto valueFilter = NanoGetMessage<ZIVPBFilter>(&filter, slot::kFilter);
  if (!valueFilter) return fail(error, kPropertyFilterError, "Property filter has no filter");
  if (const char* refusal = checkValueFilter(*valueFilter,
                                             "Property filter must have exactly one of number or string filter",
                                             "Property filter has invalid number filter",
                                             "Property filter has invalid string filter")) {
    return fail(error, kPropertyFilterError, refusal);
  }
  return true;
}

}  // namespace

bool validateAudienceDefinition(const ZIVPBAudience& audience, const std::set<int32_t>& acceptedIDs,
                                foundation::Error* error) {
  if (!NanoHasField(&audience, audience_slot::kAudienceID)) return fail(error, kAudienceError, "Missing audience ID");
  const int32_t audienceID = NanoGetInt32(&audience, audience_slot::kAudienceID);
  if (audienceID < 0) return fail(error, kAudienceError, "Audience ID is negative");
  // acceptedIDs holds the audiences accepted so far and is only read here.
  if (acceptedIDs.contains(audienceID)) return fail(error, kAudienceError, "Duplicate audience ID");

  // The limits come from the configuration in force at this call, so the same definition can pass
  // or fail as the configuration changes.
  auto config = ZIVRemoteConfig::current();
  const int32_t maxFilters = config->maxFiltersPerAudience();
  const auto eventFilters = messageItems<ZIVPBEventFilter>(&audience, audience_slot::kEventFilters);
  const auto propertyFilters = messageItems<ZIVPBPropertyFilter>(&audience, audience_slot::kPropertyFilters);
  const size_t filterCount = eventFilters.size() + propertyFilters.size();
  // An audience needs at least one filter of either kind. With maxFilters 4, two event filters
  // plus three property filters make 5 and fail; a negative maximum is clamped to 0, so every
  // count fails.
  if (filterCount < 1 || filterCount > static_cast<size_t>(std::max(maxFilters, 0))) {
    return fail(error, kAudienceError, "Audience filter count out of range");
  }
  // Created after the count check and shared by both loops below, so that IDs are unique across
  // event and property filters.
  FilterIDRules ids{maxFilters, {}};
  const int32_t maxParameters = config->maxParametersPerFilter();
  // All event filters are checked before any property filter, so when both kinds have a problem
  // the error reported is the event filter's.
  for (const auto& filter : eventFilters) {
    if (!checkEventFilter(*filter, ids, maxParameters, error)) return false;
  }
  for (const auto& filter : propertyFilters) {
    if (!checkPropertyFilter(*filter, ids, error)) return false;
  }
  return true;
}

}  // namespace analytics
