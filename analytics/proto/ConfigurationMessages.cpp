/*
 * Ties each configuration message type declared in the header to its slot table in MessageSlots.h
 * and to its generated field table, with one macro line per message type.
 */
#include "analytics/proto/ConfigurationMessages.h"

#include "analytics/proto/MessageSlots.h"

namespace analytics {

TF_DEFINE_MESSAGE(MeasurementConfig, slot_tables::kMeasurementConfig, measurement_MeasurementConfig)
TF_DEFINE_MESSAGE(Setting, slot_tables::kSetting, measurement_Setting)
TF_DEFINE_MESSAGE(EventConfig, slot_tables::kEventConfig, measurement_EventConfig)
TF_DEFINE_MESSAGE(Program, slot_tables::kProgram, measurement_Program)
TF_DEFINE_MESSAGE(RuntimeEntity, slot_tables::kRuntimeEntity, measurement_RuntimeEntity)

}  // namespace analytics
