#pragma once

#include <span>

#include "analytics/proto/MessageFamily.h"
#include "analytics/proto/NanoMessageBase.h"

// The experiment messages. The request of a fetch is an ExperimentRequest: one
// AppProperty (the app and device) and one ClientProperty, with its CustomProperty
// entries, per library that takes feature flags. The answer is an ExperimentResponse:
// Snapshots, or per-library SdkResponses (a name, an error code, a Snapshot). A Snapshot
// is one library's Experiments, each with its Flags; a Snapshot is also how the
// experiments database keeps one. Their slots (slot = tag - 1) are named in
// MessageSlots.h.
//
// Readers: a string field that occurs twice keeps its first value, a scalar its last; a
// Flag may carry several of its value fields, and which one counts is the flag reader's
// rule; SdkResponse's error code is an unsigned 32-bit varint (an enum slot).
namespace analytics {

extern const MessageDesc kAppPropertyDescriptor;         // "AppProperty", 7 slots
extern const MessageDesc kClientPropertyDescriptor;      // "ClientProperty", 5 slots
extern const MessageDesc kCustomPropertyDescriptor;      // "CustomProperty", 2 slots
extern const MessageDesc kExperimentRequestDescriptor;   // "ExperimentRequest", 2 slots
extern const MessageDesc kExperimentResponseDescriptor;  // "ExperimentResponse", 2 slots
extern const MessageDesc kSdkResponseDescriptor;         // "SdkResponse", 3 slots
extern const MessageDesc kSnapshotDescriptor;            // "Snapshot", 2 slots
extern const MessageDesc kExperimentDescriptor;          // "Experiment", 2 slots
extern const MessageDesc kFlagDescriptor;                // "Flag", 5 slots

class ZIVPBAppProperty final : public NanoMessage<ZIVPBAppProperty, kAppPropertyDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBClientProperty final : public NanoMessage<ZIVPBClientProperty, kClientPropertyDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBCustomProperty final : public NanoMessage<ZIVPBCustomProperty, kCustomPropertyDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBExperimentRequest final : public NanoMessage<ZIVPBExperimentRequest, kExperimentRequestDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBExperimentResponse final : public NanoMessage<ZIVPBExperimentResponse, kExperimentResponseDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBSdkResponse final : public NanoMessage<ZIVPBSdkResponse, kSdkResponseDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBSnapshot final : public NanoMessage<ZIVPBSnapshot, kSnapshotDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBExperiment final : public NanoMessage<ZIVPBExperiment, kExperimentDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBFlag final : public NanoMessage<ZIVPBFlag, kFlagDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};

TF_DECLARE_MESSAGE_FAMILY(AppProperty)
TF_DECLARE_MESSAGE_FAMILY(ClientProperty)
TF_DECLARE_MESSAGE_FAMILY(CustomProperty)
TF_DECLARE_MESSAGE_FAMILY(ExperimentRequest)
TF_DECLARE_MESSAGE_FAMILY(ExperimentResponse)
TF_DECLARE_MESSAGE_FAMILY(SdkResponse)
TF_DECLARE_MESSAGE_FAMILY(Snapshot)
TF_DECLARE_MESSAGE_FAMILY(Experiment)
TF_DECLARE_MESSAGE_FAMILY(Flag)

// The descriptors of the nine experiment message types, by name.
std::span<const MessageDesc* const> experimentMessageDescriptors();

}  // namespace analytics
