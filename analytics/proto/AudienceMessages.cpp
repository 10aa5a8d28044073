/*
 * Defines each of the ten audience messages declared in AudienceMessages.h through
 * TF_DEFINE_MESSAGE. Each line gives the message's short name, its slot table from slot_tables and
 * a measurement_-prefixed name.
 */
#include "analytics/proto/AudienceMessages.h"

#include "analytics/proto/MessageSlots.h"

namespace analytics {

// The first argument on each line is the same short name the header passes to
// TF_DECLARE_MESSAGE_FAMILY, so each definition lines up with one declared family.
TF_DEFINE_MESSAGE(Audience, slot_tables::kAudience, measurement_Audience)
TF_DEFINE_MESSAGE(EventFilter, slot_tables::kEventFilter, measurement_EventFilter)
TF_DEFINE_MESSAGE(PropertyFilter, slot_tables::kPropertyFilter, measurement_PropertyFilter)
TF_DEFINE_MESSAGE(Filter, slot_tables::kFilter, measurement_Filter)
TF_DEFINE_MESSAGE(StringFilter, slot_tables::kStringFilter, measurement_StringFilter)
TF_DEFINE_MESSAGE(NumberFilter, slot_tables::kNumberFilter, measurement_NumberFilter)
TF_DEFINE_MESSAGE(AudienceLeafFilterResult, slot_tables::kAudienceLeafFilterResult,
                  measurement_AudienceLeafFilterResult)
TF_DEFINE_MESSAGE(ResultData, slot_tables::kResultData, measurement_ResultData)
TF_DEFINE_MESSAGE(DynamicFilterResultTimestamp, slot_tables::kDynamicFilterResultTimestamp,
                  measurement_DynamicFilterResultTimestamp)
TF_DEFINE_MESSAGE(SequenceFilterResultTimestamp, slot_tables::kSequenceFilterResultTimestamp,
                  measurement_SequenceFilterResultTimestamp)

}  // namespace analytics
