#pragma once

#include "analytics/proto/MessageFamily.h"
#include "analytics/proto/NanoMessageBase.h"

// The audience messages. Definitions arrive in the configuration (Audience, with its
// EventFilters and PropertyFilters, each testing values with a Filter of a StringFilter
// or a NumberFilter); results go into every upload bundle (AudienceLeafFilterResult,
// with current and previous ResultData and their filter timestamps). Their slots are
// named in MessageSlots.h. The three flags of an event or property filter are always
// taken in the order session-scoped, dynamic, sequence.
namespace analytics {

extern const MessageDesc kAudienceDescriptor;                       // "Audience", 5 slots
extern const MessageDesc kEventFilterDescriptor;                    // "EventFilter", 8 slots
extern const MessageDesc kPropertyFilterDescriptor;                 // "PropertyFilter", 6 slots
extern const MessageDesc kFilterDescriptor;                         // "Filter", 4 slots
extern const MessageDesc kStringFilterDescriptor;                   // "StringFilter", 4 slots
extern const MessageDesc kNumberFilterDescriptor;                   // "NumberFilter", 5 slots
extern const MessageDesc kAudienceLeafFilterResultDescriptor;       // "AudienceLeafFilterResult", 4 slots
extern const MessageDesc kResultDataDescriptor;                     // "ResultData", 4 slots
extern const MessageDesc kDynamicFilterResultTimestampDescriptor;   // "DynamicFilterResultTimestamp", 2 slots
extern const MessageDesc kSequenceFilterResultTimestampDescriptor;  // "SequenceFilterResultTimestamp", 2 slots

// A StringFilter's match type (string_filter_slot::kMatchType). Types 2 to 6 ignore case
// unless the filter is case-sensitive (kCaseSensitive).
enum StringFilterMatchType : int32_t {
  kStringMatchUnknown = 0,  // invalid filter
  kStringMatchRegex = 1,    // kExpression is the pattern
  kStringMatchBeginsWith = 2,
  kStringMatchEndsWith = 3,
  kStringMatchContains = 4,
  kStringMatchExact = 5,
  kStringMatchInList = 6,  // kExpressionList holds the list; kExpression is not needed
};

// A NumberFilter's comparison type (number_filter_slot::kComparisonType). Types 1 to 3
// compare with kComparisonValue; type 4 needs kMin and kMax.
enum NumberFilterComparisonType : int32_t {
  kNumberCompareUnknown = 0,  // invalid filter
  kNumberCompareLessThan = 1,
  kNumberCompareGreaterThan = 2,
  kNumberCompareEqual = 3,
  kNumberCompareBetween = 4,  // both bounds included
};

class ZIVPBAudience final : public NanoMessage<ZIVPBAudience, kAudienceDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBEventFilter final : public NanoMessage<ZIVPBEventFilter, kEventFilterDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBPropertyFilter final : public NanoMessage<ZIVPBPropertyFilter, kPropertyFilterDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBFilter final : public NanoMessage<ZIVPBFilter, kFilterDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBStringFilter final : public NanoMessage<ZIVPBStringFilter, kStringFilterDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBNumberFilter final : public NanoMessage<ZIVPBNumberFilter, kNumberFilterDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBAudienceLeafFilterResult final
    : public NanoMessage<ZIVPBAudienceLeafFilterResult, kAudienceLeafFilterResultDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBResultData final : public NanoMessage<ZIVPBResultData, kResultDataDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBDynamicFilterResultTimestamp final
    : public NanoMessage<ZIVPBDynamicFilterResultTimestamp, kDynamicFilterResultTimestampDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBSequenceFilterResultTimestamp final
    : public NanoMessage<ZIVPBSequenceFilterResultTimestamp, kSequenceFilterResultTimestampDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};

TF_DECLARE_MESSAGE_FAMILY(Audience)
TF_DECLARE_MESSAGE_FAMILY(EventFilter)
TF_DECLARE_MESSAGE_FAMILY(PropertyFilter)
TF_DECLARE_MESSAGE_FAMILY(Filter)
TF_DECLARE_MESSAGE_FAMILY(StringFilter)
TF_DECLARE_MESSAGE_FAMILY(NumberFilter)
TF_DECLARE_MESSAGE_FAMILY(AudienceLeafFilterResult)
TF_DECLARE_MESSAGE_FAMILY(ResultData)
TF_DECLARE_MESSAGE_FAMILY(DynamicFilterResultTimestamp)
TF_DECLARE_MESSAGE_FAMILY(SequenceFilterResultTimestamp)

}  // namespace analytics
