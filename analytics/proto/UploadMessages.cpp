/*
 * Defines the five upload messages declared in UploadMessages.h, pairing each message name with
 * its slot table from MessageSlots.h and with its measurement_-prefixed name.
 */
#include "analytics/proto/UploadMessages.h"

#include "analytics/proto/MessageSlots.h"

namespace analytics {

TF_DEFINE_MESSAGE(MeasurementBatch, slot_tables::kMeasurementBatch, measurement_MeasurementBatch)
TF_DEFINE_MESSAGE(MeasurementBundle, slot_tables::kMeasurementBundle, measurement_MeasurementBundle)
TF_DEFINE_MESSAGE(Event, slot_tables::kEvent, measurement_Event)
TF_DEFINE_MESSAGE(EventParam, slot_tables::kEventParam, measurement_EventParam)
TF_DEFINE_MESSAGE(UserAttribute, slot_tables::kUserAttribute, measurement_UserAttribute)

}  // namespace analytics
