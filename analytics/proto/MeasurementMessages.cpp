/*
 * Keeps the descriptors of the twenty measurement message types in one static table, in order of
 * message name, for callers that walk every type.
 */
#include "analytics/proto/MeasurementMessages.h"

namespace analytics {

namespace {
constexpr const MessageDesc* kMeasurementDescriptors[] = {
    &kAudienceDescriptor,
    &kAudienceLeafFilterResultDescriptor,
    &kDynamicFilterResultTimestampDescriptor,
    &kEventDescriptor,
    &kEventConfigDescriptor,
    &kEventFilterDescriptor,
    &kEventParamDescriptor,
    &kFilterDescriptor,
    &kMeasurementBatchDescriptor,
    &kMeasurementBundleDescriptor,
    &kMeasurementConfigDescriptor,
    &kNumberFilterDescriptor,
    &kProgramDescriptor,
    &kPropertyFilterDescriptor,
    &kResultDataDescriptor,
    &kRuntimeEntityDescriptor,
    &kSequenceFilterResultTimestampDescriptor,
    &kSettingDescriptor,
    &kStringFilterDescriptor,
    &kUserAttributeDescriptor,
};
}  // namespace

// The span views the static array, so it stays valid for the whole program and allocates nothing.
std::span<const MessageDesc* const> measurementMessageDescriptors() { return kMeasurementDescriptors; }

}  // namespace analytics
