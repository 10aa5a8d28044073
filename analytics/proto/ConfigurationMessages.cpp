#include "analytics/proto/ConfigurationMessages.h"

#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/SlotTypes.h"
#include "analytics/proto/measurement.pb.h"

namespace analytics {

namespace {

using namespace slot_types;

constexpr SlotDesc kMeasurementConfigSlots[] = {
    {1, kInt64, nullptr, "version"},
    {2, kString, nullptr, "app_id"},
    {3, kInt32, nullptr, "unused3"},
    {4, kRepeatedMessage, &kSettingDescriptor, "settings"},
    {5, kRepeatedMessage, &kEventConfigDescriptor, "event_config"},
    {6, kRepeatedMessage, &kAudienceDescriptor, "audiences"},
    {7, kString, nullptr, "vedoz_app_id"},
    {8, kBool, nullptr, "unused8"},
    {9, kRepeatedMessage, &kProgramDescriptor, "dynamic_event_editing"},
};

constexpr SlotDesc kSettingSlots[] = {
    {1, kString, nullptr, "name"},
    {2, kString, nullptr, "value"},
};

constexpr SlotDesc kEventConfigSlots[] = {
    {1, kString, nullptr, "name"},
    {2, kBool, nullptr, "blacklisted"},
    {3, kBool, nullptr, "custom_conversion"},
    {4, kInt32, nullptr, "sampling_rate"},
};

constexpr SlotDesc kProgramSlots[] = {
    {1, kRepeatedMessage, &kRuntimeEntityDescriptor, "instructions"},
};

constexpr SlotDesc kRuntimeEntitySlots[] = {
    {1, kEnum, nullptr, "f1"},
    {2, kString, nullptr, "f2"},
    {3, kBool, nullptr, "f3"},
    {4, kInt64, nullptr, "f4"},
    {5, kDouble, nullptr, "f5"},
    {6, kRepeatedMessage, &kRuntimeEntityDescriptor, "value"},
    {7, kString, nullptr, "f7"},
};

}  // namespace

TF_DEFINE_MESSAGE(MeasurementConfig, kMeasurementConfigSlots, measurement_MeasurementConfig)
TF_DEFINE_MESSAGE(Setting, kSettingSlots, measurement_Setting)
TF_DEFINE_MESSAGE(EventConfig, kEventConfigSlots, measurement_EventConfig)
TF_DEFINE_MESSAGE(Program, kProgramSlots, measurement_Program)
TF_DEFINE_MESSAGE(RuntimeEntity, kRuntimeEntitySlots, measurement_RuntimeEntity)

}  // namespace analytics
