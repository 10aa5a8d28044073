#include "analytics/proto/AudienceMessages.h"

#include "analytics/proto/SlotTypes.h"
#include "analytics/proto/measurement.pb.h"

namespace analytics {

namespace {

using namespace slot_types;

constexpr SlotDesc kAudienceSlots[] = {
    {1, kInt32, nullptr, "audience_id"},
    {2, kRepeatedMessage, &kPropertyFilterDescriptor, "property_filters"},
    {3, kRepeatedMessage, &kEventFilterDescriptor, "event_filters"},
    {4, kBool, nullptr, "f4"},
    {5, kBool, nullptr, "f5"},
};

constexpr SlotDesc kEventFilterSlots[] = {
    {1, kInt32, nullptr, "filter_id"},
    {2, kString, nullptr, "event_name"},
    {3, kRepeatedMessage, &kFilterDescriptor, "filters"},
    {4, kBool, nullptr, "f4"},
    {5, kMessage, &kNumberFilterDescriptor, "count_filter"},
    {6, kBool, nullptr, "dynamic"},
    {7, kBool, nullptr, "sequence"},
    {8, kBool, nullptr, "session_scoped"},
};

constexpr SlotDesc kPropertyFilterSlots[] = {
    {1, kInt32, nullptr, "filter_id"},
    {2, kString, nullptr, "property_name"},
    {3, kMessage, &kFilterDescriptor, "filter"},
    {4, kBool, nullptr, "dynamic"},
    {5, kBool, nullptr, "sequence"},
    {6, kBool, nullptr, "session_scoped"},
};

constexpr SlotDesc kFilterSlots[] = {
    {1, kMessage, &kStringFilterDescriptor, "string_filter"},
    {2, kMessage, &kNumberFilterDescriptor, "number_filter"},
    {3, kBool, nullptr, "negate"},
    {4, kString, nullptr, "param_name"},
};

constexpr SlotDesc kStringFilterSlots[] = {
    {1, kEnum, nullptr, "match_type"},
    {2, kString, nullptr, "expression"},
    {3, kBool, nullptr, "case_sensitive"},
    {4, kRepeatedString, nullptr, "expression_list"},
};

constexpr SlotDesc kNumberFilterSlots[] = {
    {1, kEnum, nullptr, "comparison_type"},
    {2, kBool, nullptr, "match_as_float"},
    {3, kString, nullptr, "comparison_value"},
    {4, kString, nullptr, "min"},
    {5, kString, nullptr, "max"},
};

constexpr SlotDesc kAudienceLeafFilterResultSlots[] = {
    {1, kInt32, nullptr, "audience_id"},
    {2, kMessage, &kResultDataDescriptor, "current"},
    {3, kMessage, &kResultDataDescriptor, "previous"},
    {4, kBool, nullptr, "new_audience"},
};

constexpr SlotDesc kResultDataSlots[] = {
    {1, kRepeatedUInt64, nullptr, "status"},
    {2, kRepeatedUInt64, nullptr, "results"},
    {3, kRepeatedMessage, &kDynamicFilterResultTimestampDescriptor, "dynamic_filter_timestamps"},
    {4, kRepeatedMessage, &kSequenceFilterResultTimestampDescriptor, "sequence_filter_timestamps"},
};

constexpr SlotDesc kDynamicFilterResultTimestampSlots[] = {
    {1, kInt32, nullptr, "filter_id"},
    {2, kInt64, nullptr, "timestamp"},
};

constexpr SlotDesc kSequenceFilterResultTimestampSlots[] = {
    {1, kInt32, nullptr, "filter_id"},
    {2, kRepeatedInt64, nullptr, "eval_timestamps"},
};

}  // namespace

TF_DEFINE_MESSAGE(Audience, kAudienceSlots, measurement_Audience)
TF_DEFINE_MESSAGE(EventFilter, kEventFilterSlots, measurement_EventFilter)
TF_DEFINE_MESSAGE(PropertyFilter, kPropertyFilterSlots, measurement_PropertyFilter)
TF_DEFINE_MESSAGE(Filter, kFilterSlots, measurement_Filter)
TF_DEFINE_MESSAGE(StringFilter, kStringFilterSlots, measurement_StringFilter)
TF_DEFINE_MESSAGE(NumberFilter, kNumberFilterSlots, measurement_NumberFilter)
TF_DEFINE_MESSAGE(AudienceLeafFilterResult, kAudienceLeafFilterResultSlots, measurement_AudienceLeafFilterResult)
TF_DEFINE_MESSAGE(ResultData, kResultDataSlots, measurement_ResultData)
TF_DEFINE_MESSAGE(DynamicFilterResultTimestamp, kDynamicFilterResultTimestampSlots,
                  measurement_DynamicFilterResultTimestamp)
TF_DEFINE_MESSAGE(SequenceFilterResultTimestamp, kSequenceFilterResultTimestampSlots,
                  measurement_SequenceFilterResultTimestamp)

}  // namespace analytics
