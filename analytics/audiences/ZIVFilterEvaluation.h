#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/audiences/ZIVNumberFilter.h"
#include "analytics/audiences/ZIVStringFilter.h"
#include "analytics/proto/AudienceMessages.h"
#include "analytics/store/ZIVAudienceFilter.h"
#include "analytics/store/ZIVEventAggregates.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "analytics/store/ZIVValue.h"

// One audience filter against one event or one user property: YES, NO, or nothing (not
// evaluated: the caller leaves the filter's stored result as it is). Every path to
// nothing logs why, except an array value, which no filter can test. Plain functions
// without state; the audience manager calls them on the engine's worker queue.
//
// An event filter is the conjunction of its count condition and its parameter conditions,
// count first and then in list order; the first answer that is not YES decides, and a
// missing parameter gives nothing rather than NO.
namespace analytics {

// Decodes the record's message and evaluates it with the record's event name (the
// manager only hands over filters looked up by the event's name). Undecodable or empty
// data: 1/kZIVEventFilterContainsNoData, nothing.
std::optional<bool> evaluateStoredEventFilter(const ZIVEventFilter& filter, const ZIVParameters& parameters,
                                              const ZIVEventAggregates* aggregates);
// Decodes the record's message and evaluates it. Undecodable or empty data: 1/kZIVUserPropertyFilterContains.
std::optional<bool> evaluateStoredPropertyFilter(const ZIVPropertyFilter& filter, const ZIVUserAttribute* attribute);

// In order: no filter kZIVEventFilterNilAudience; no event name kZIVEventNameNilAudience; another name kZIVEventFilterNameDoesNotMatch; neither count filter
// nor parameter filters: YES; count filter: aggregates of another name kZIVEventAggregatesNameDoesNotMatch, then the
// session count (session-scoped filter) or the lifetime count on the integer route;
// each parameter filter: no parameter name kZIVEventFilterDoesNotParameter, no such parameter 3/kZIVEventDoesNotParameter, a string
// parameter without a StringFilter 3/kZIVEventParamStringFilter, then the value's answer.
std::optional<bool> evaluateEventFilter(const ZIVPBEventFilter* filter, std::string_view eventName,
                                        const ZIVParameters& parameters, const ZIVEventAggregates* aggregates);

// In order: no filter kZIVPropertyFilterNilAudience; no property kZIVUserPropertyNilAudience; another name kZIVUserPropertyNameDoesNotMatch; no Filter kZIVPropertyFilterDoesNotFilter; a
// string, integer or double value: its answer; any other value kZIVUnknownUserPropertyType.
std::optional<bool> evaluatePropertyFilter(const ZIVPBPropertyFilter* filter, const ZIVUserAttribute* attribute);

// One Filter against one value. Neither sub-filter: 7000. A NumberFilter (it wins over a
// StringFilter): a string that reads as a decimal number on the decimal route (else
// 3/kZIVStringValueNotNumeric), a double on the floating-point route (NaN or infinite: 3/kZIVValueNotWithinDouble), an integer on
// the decimal route, an array: nothing, silently. Only a StringFilter: the value must be
// a string (else 3/kZIVValueNotStringAudience). Negation applies last and never to nothing.
std::optional<bool> evaluateValueAgainstFilter(const ZIVPBFilter& filter, const ZIVValuePtr& value);

// --- Prepared filters: a stored filter decoded once, with its operands parsed, its
// regular expressions compiled and its texts folded, for callers that evaluate it many
// times. A prepared filter gives the answers and lines of the stored one. Preparing is
// silent and gives nothing for a filter whose evaluation would log anything that does not
// depend on the event or property evaluated (bytes that do not decode, a missing name, a
// sub-filter refused by its check or with an operand a route cannot use): such a filter
// is evaluated as stored, and logs on each evaluation.
struct ZIVPreparedValueFilter {
  std::unique_ptr<ZIVPBFilter> message;
  std::unique_ptr<ZIVPBNumberFilter> numberMessage;
  std::unique_ptr<ZIVPBStringFilter> stringMessage;
  std::optional<ZIVPreparedNumberFilter> number;  // set when numberMessage is
  std::optional<ZIVPreparedStringFilter> string;  // set when stringMessage is and numberMessage is not
  std::string parameterName;                      // event filters only
};
struct ZIVPreparedEventFilter {
  std::unique_ptr<ZIVPBEventFilter> message;
  std::string filterName;
  std::unique_ptr<ZIVPBNumberFilter> countMessage;
  std::optional<ZIVPreparedNumberFilter> count;
  ZIVAudienceFilterFlags flags;  // eventFilterFlagsOf the message
  std::vector<ZIVPreparedValueFilter> parameters;
};
struct ZIVPreparedPropertyFilter {
  std::unique_ptr<ZIVPBPropertyFilter> message;
  std::string propertyName;
  ZIVAudienceFilterFlags flags;  // propertyFilterFlagsOf the message
  ZIVPreparedValueFilter filter;
};

// The record's filter prepared, or null (silently) as said above.
std::shared_ptr<const ZIVPreparedEventFilter> prepareStoredEventFilter(const ZIVEventFilter& filter);
std::shared_ptr<const ZIVPreparedPropertyFilter> prepareStoredPropertyFilter(const ZIVPropertyFilter& filter);
// What evaluateEventFilter / evaluatePropertyFilter answer and log for the prepared message.
std::optional<bool> evaluatePreparedEventFilter(const ZIVPreparedEventFilter& filter, std::string_view eventName,
                                                const ZIVParameters& parameters, const ZIVEventAggregates* aggregates);
std::optional<bool> evaluatePreparedPropertyFilter(const ZIVPreparedPropertyFilter& filter,
                                                   const ZIVUserAttribute* attribute);

}  // namespace analytics
