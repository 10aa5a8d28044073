/*
 * Ties each of the nine experiment message types declared in the header to its slot table in
 * MessageSlots.h and to its generated field table. It also lists their descriptors for callers
 * that go over every experiment type, such as a check run on each in turn.
 */
#include "analytics/proto/ExperimentMessages.h"

#include "analytics/proto/MessageSlots.h"

namespace analytics {

TF_DEFINE_MESSAGE(AppProperty, slot_tables::kAppProperty, experiments_AppProperty)
TF_DEFINE_MESSAGE(ClientProperty, slot_tables::kClientProperty, experiments_ClientProperty)
TF_DEFINE_MESSAGE(CustomProperty, slot_tables::kCustomProperty, experiments_CustomProperty)
TF_DEFINE_MESSAGE(ExperimentRequest, slot_tables::kExperimentRequest, experiments_ExperimentRequest)
TF_DEFINE_MESSAGE(ExperimentResponse, slot_tables::kExperimentResponse, experiments_ExperimentResponse)
TF_DEFINE_MESSAGE(SdkResponse, slot_tables::kSdkResponse, experiments_SdkResponse)
TF_DEFINE_MESSAGE(Snapshot, slot_tables::kSnapshot, experiments_Snapshot)
TF_DEFINE_MESSAGE(Experiment, slot_tables::kExperiment, experiments_Experiment)
TF_DEFINE_MESSAGE(Flag, slot_tables::kFlag, experiments_Flag)

namespace {
// Kept in alphabetical order of message name, one entry per type defined above.
constexpr const MessageDesc* kExperimentDescriptors[] = {
    &kAppPropertyDescriptor,        &kClientPropertyDescriptor, &kCustomPropertyDescriptor,
    &kExperimentDescriptor,         &kExperimentRequestDescriptor, &kExperimentResponseDescriptor,
    &kFlagDescriptor,               &kSdkResponseDescriptor,    &kSnapshotDescriptor,
};
}  // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const MessageDesc* const> experimentMessageDescriptors() { return kExperimentDescriptors; }

}  // namespace analytics
