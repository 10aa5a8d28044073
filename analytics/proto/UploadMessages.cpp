#include "analytics/proto/UploadMessages.h"

#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/SlotTypes.h"
#include "analytics/proto/measurement.pb.h"

namespace analytics {

namespace {

using namespace slot_types;

constexpr SlotDesc kMeasurementBatchSlots[] = {
    {1, kRepeatedMessage, &kMeasurementBundleDescriptor, "bundles"},
};

// In slot order; the tags jump from slot 6 on (slot 6 is tag 26, slot 20 tag 27).
constexpr SlotDesc kMeasurementBundleSlots[] = {
    {1, kInt32, nullptr, "protocol_version"},
    {2, kRepeatedMessage, &kEventDescriptor, "events"},
    {3, kRepeatedMessage, &kUserAttributeDescriptor, "user_attributes"},
    {4, kInt64, nullptr, "upload_time_ms"},
    {5, kInt64, nullptr, "start_ms"},
    {6, kInt64, nullptr, "end_ms"},
    {26, kInt64, nullptr, "prev_start_ms"},
    {7, kInt64, nullptr, "prev_end_ms"},
    {8, kString, nullptr, "platform"},
    {9, kString, nullptr, "os_version"},
    {10, kString, nullptr, "device_model"},
    {11, kString, nullptr, "language"},
    {12, kInt32, nullptr, "tz_offset_min"},
    {13, kString, nullptr, "install_source"},
    {14, kString, nullptr, "app_id"},
    {15, kInt64, nullptr, "unused15"},
    {16, kString, nullptr, "app_version"},
    {17, kInt64, nullptr, "library_version"},
    {18, kInt64, nullptr, "upload_library_version"},
    {19, kString, nullptr, "ad_id"},
    {27, kString, nullptr, "vendor_id"},
    {20, kBool, nullptr, "limited_ad_tracking"},
    {21, kString, nullptr, "app_instance_id"},
    {22, kInt64, nullptr, "unused22"},
    {23, kInt32, nullptr, "bundle_index"},
    {24, kString, nullptr, "monitoring"},
    {25, kString, nullptr, "zoz_app_id"},
    {28, kBool, nullptr, "unused28"},
    {29, kRepeatedMessage, &kAudienceLeafFilterResultDescriptor, "audience_evaluation_results"},
    {30, kString, nullptr, "installation_id"},
    {31, kInt32, nullptr, "app_version_major"},
    {32, kInt32, nullptr, "app_version_minor"},
    {33, kInt32, nullptr, "app_version_release"},
    {34, kString, nullptr, "unused34"},
    {35, kInt64, nullptr, "config_version"},
    {39, kInt32, nullptr, "retry_count"},
    {41, kString, nullptr, "vedoz_app_id"},
    {45, kRepeatedUInt32, nullptr, "experiment_ids"},
    {47, kInt64, nullptr, "checksum"},
    {50, kString, nullptr, "unused50"},
    {52, kString, nullptr, "consent_signals"},
    {53, kEnum, nullptr, "tracking_status"},
};

constexpr SlotDesc kEventSlots[] = {
    {1, kRepeatedMessage, &kEventParamDescriptor, "params"},
    {2, kString, nullptr, "name"},
    {3, kInt64, nullptr, "timestamp_ms"},
    {4, kInt64, nullptr, "prev_timestamp_ms"},
    {5, kInt32, nullptr, "unused5"},
};

constexpr SlotDesc kEventParamSlots[] = {
    {1, kString, nullptr, "name"},
    {2, kString, nullptr, "string_value"},
    {3, kInt64, nullptr, "int_value"},
    {4, kFloat, nullptr, "float_value"},
    {5, kDouble, nullptr, "double_value"},
    {6, kRepeatedMessage, &kEventParamDescriptor, "param_value"},
};

constexpr SlotDesc kUserAttributeSlots[] = {
    {1, kInt64, nullptr, "set_timestamp_ms"},
    {2, kString, nullptr, "name"},
    {3, kString, nullptr, "string_value"},
    {4, kInt64, nullptr, "int_value"},
    {5, kFloat, nullptr, "float_value"},
    {6, kDouble, nullptr, "double_value"},
};

}  // namespace

TF_DEFINE_MESSAGE(MeasurementBatch, kMeasurementBatchSlots, measurement_MeasurementBatch)
TF_DEFINE_MESSAGE(MeasurementBundle, kMeasurementBundleSlots, measurement_MeasurementBundle)
TF_DEFINE_MESSAGE(Event, kEventSlots, measurement_Event)
TF_DEFINE_MESSAGE(EventParam, kEventParamSlots, measurement_EventParam)
TF_DEFINE_MESSAGE(UserAttribute, kUserAttributeSlots, measurement_UserAttribute)

}  // namespace analytics
