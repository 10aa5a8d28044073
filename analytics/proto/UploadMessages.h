#pragma once

#include "analytics/proto/MessageFamily.h"
#include "analytics/proto/NanoMessageBase.h"

// The upload messages: a MeasurementBatch is the body of one upload and holds
// MeasurementBundles; a bundle holds the Events (with their EventParams) of one period,
// the UserAttributes at bundling time, audience results and app and device metadata.
// Their slots are named in MessageSlots.h.
namespace analytics {

extern const MessageDesc kMeasurementBatchDescriptor;   // "MeasurementBatch", 1 slot
extern const MessageDesc kMeasurementBundleDescriptor;  // "MeasurementBundle", 42 slots
extern const MessageDesc kEventDescriptor;              // "Event", 5 slots
extern const MessageDesc kEventParamDescriptor;         // "EventParam", 6 slots
extern const MessageDesc kUserAttributeDescriptor;      // "UserAttribute", 6 slots

class ZIVPBMeasurementBatch final : public NanoMessage<ZIVPBMeasurementBatch, kMeasurementBatchDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBMeasurementBundle final : public NanoMessage<ZIVPBMeasurementBundle, kMeasurementBundleDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBEvent final : public NanoMessage<ZIVPBEvent, kEventDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBEventParam final : public NanoMessage<ZIVPBEventParam, kEventParamDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
class ZIVPBUserAttribute final : public NanoMessage<ZIVPBUserAttribute, kUserAttributeDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};

TF_DECLARE_MESSAGE_FAMILY(MeasurementBatch)
TF_DECLARE_MESSAGE_FAMILY(MeasurementBundle)
TF_DECLARE_MESSAGE_FAMILY(Event)
TF_DECLARE_MESSAGE_FAMILY(EventParam)
TF_DECLARE_MESSAGE_FAMILY(UserAttribute)

}  // namespace analytics
