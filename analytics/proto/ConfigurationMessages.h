#pragma once

#include "analytics/proto/MessageFamily.h"
#include "analytics/proto/NanoMessageBase.h"

// The configuration messages: MeasurementConfig is the remote configuration downloaded
// for the app (version, app IDs, settings, per-event settings, audience definitions,
// programs); Setting, EventConfig, Program and RuntimeEntity occur only inside it.
// RuntimeEntity nests through its own repeated slot (runtime_entity_slot::kValue). Their
// slots are named in MessageSlots.h.
//
// Readers: the version counts only when present; a Setting is a name and a value; an
// EventConfig is blacklisted when its blacklisted slot is present and true, a custom
// conversion likewise, and has a sampling rate only when that slot is present.
namespace analytics {

extern const MessageDesc kMeasurementConfigDescriptor;  // "MeasurementConfig", 9 slots
extern const MessageDesc kSettingDescriptor;            // "Setting", 2 slots
extern const MessageDesc kEventConfigDescriptor;        // "EventConfig", 4 slots
extern const MessageDesc kProgramDescriptor;            // "Program", 1 slot
extern const MessageDesc kRuntimeEntityDescriptor;      // "RuntimeEntity", 7 slots

class ZIVPBMeasurementConfig final : public NanoMessage<ZIVPBMeasurementConfig, kMeasurementConfigDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBSetting final : public NanoMessage<ZIVPBSetting, kSettingDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBEventConfig final : public NanoMessage<ZIVPBEventConfig, kEventConfigDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBProgram final : public NanoMessage<ZIVPBProgram, kProgramDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBRuntimeEntity final : public NanoMessage<ZIVPBRuntimeEntity, kRuntimeEntityDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};

TF_DECLARE_MESSAGE_FAMILY(MeasurementConfig)
TF_DECLARE_MESSAGE_FAMILY(Setting)
TF_DECLARE_MESSAGE_FAMILY(EventConfig)
TF_DECLARE_MESSAGE_FAMILY(Program)
TF_DECLARE_MESSAGE_FAMILY(RuntimeEntity)

}  // namespace analytics
