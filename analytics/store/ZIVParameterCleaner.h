#pragma once

#include <cstdint>
#include <string_view>

#include "analytics/store/ZIVValue.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

class ZIVEvent;

// Every recorded event passes its parameters through this cleaner: what an application
// or the library supplies comes out as valid names mapped to values. What cannot be kept
// is dropped; the first problem met (in ascending name order) is recorded as the error
// parameters "_err"/"_ev"/"_el". Runs on the caller's thread; reads the public parameter
// limit from ZIVStoreSettings::current() at each call.

// Cleans `parameters` of the event `eventName`. isPublic adds the public rules to the
// internal ones; isArrayItem is set only for one element of an "items" array. Answers
// nullptr for an empty input; otherwise the cleaned set (possibly empty, or holding only
// error parameters when nothing could be kept).
ZIVParametersPtr cleanEventParameters(const ZIVObjectParameters& parameters, std::string_view eventName,
                                      bool isPublic, bool isArrayItem);
// The same over typed parameters. When nothing changes the very same pointer comes
// back. Arrays already given as values are kept as they are, without the array rules.
ZIVParametersPtr cleanEventParameters(const ZIVParametersPtr& parameters, std::string_view eventName,
                                      bool isPublic, bool isArrayItem);
// Without an event name and not as an array item (parameters applied to an existing event).
ZIVParametersPtr cleanEventParameters(const ZIVObjectParameters& parameters, bool isPublic);
ZIVParametersPtr cleanEventParameters(const ZIVParametersPtr& parameters, bool isPublic);

// Whether a parameter name may be kept (public and internal rules for public events,
// else the internal rule). A refusal records error 14 (reserved prefix) or 3 in
// `replacements` unless it holds "_err" already, with "_el" only for names of 41 or more
// code points.
[[nodiscard]] bool validateParameterName(std::string_view name, bool isPublic, ZIVParameters& replacements);

// Cleans the elements of an array parameter: the array rule first (any failure but 12
// gives nullptr; 12 keeps the first 200 elements), then every element: a non-dictionary
// is skipped with error 4 and "_ev" "<name>[<index>]" in `replacements`; a dictionary is
// cleaned as an array item (errors inside it stay in it); empty ones are skipped. Answers
// an array value of the cleaned elements, in order. `failureCode` receives the array
// rule's failure.
ZIVValuePtr cleanArrayParameter(const foundation::PlistValue::Array& elements, std::string_view parameterName,
                                std::string_view eventName, ZIVParameters& replacements, bool isNested,
                                bool isPublic, int64_t* failureCode);

// The number of public names (isPublicName); with exemptItemParameters the item
// parameter names are not counted.
int32_t countPublicParameters(const ZIVParameters& parameters, bool exemptItemParameters);
// When more public parameters than `limit` are there, removes public names (with the
// exemption, those that are not item parameter names) from the end of the ascending name
// order until the limit holds. Internal names are never removed.
void trimParametersToLimit(ZIVParameters& parameters, int64_t limit, bool exemptItemParameters);
void trimParametersToLimit(ZIVParameters& parameters, int64_t limit);
// The trimmed copy, without the exemption.
ZIVParameters trimPublicParameters(const ZIVParameters& parameters, int64_t maximum);

// No "value": true. A non-numeric "value" is removed with error 18 ("_ev" "value"); a
// "value" without a valid "currency" logs 3/kZIVValueParameterDiscardedYou and is removed with error 19 ("_ev"
// "currency"); both answer false.
[[nodiscard]] bool checkValueHasCurrency(ZIVParameters& parameters);

// Whether "_si", "_sc" or "_sn" is present.
bool hasScreenParameters(const ZIVObjectParameters& parameters);
bool hasScreenParameters(const ZIVParameters& parameters);
// A new set with those of "_sn", "_sc", "_si" that are present.
ZIVObjectParameters screenParametersFromDictionary(const ZIVObjectParameters& parameters);
ZIVParameters screenParametersFromDictionary(const ZIVParameters& parameters);

// The sum of the element counts of the array values (0 for no event).
int32_t countArrayParameterItems(const ZIVEvent* event);
int32_t arrayParameterElementCount(const ZIVParameters& parameters);

// "ecommerce_purchase", "_f", "_iap", "purchase", "refund".
bool isPurchaseEvent(std::string_view name);
inline bool isPurchaseEventName(std::string_view name) { return isPurchaseEvent(name); }
// "_assc", "_assr", or "_iap" whose "subscription" is the int64 1 (false for no event).
bool isDedupedSubscriptionEvent(const ZIVEvent* event);
inline bool isDeduplicatedSubscriptionEvent(const ZIVEvent* event) { return isDedupedSubscriptionEvent(event); }

}  // namespace analytics
