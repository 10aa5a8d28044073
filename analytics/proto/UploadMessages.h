#pragma once

#include <cstdint>

#include "analytics/proto/MessageFamily.h"
#include "analytics/proto/NanoMessageBase.h"

// The upload messages: a MeasurementBatch is the body of one upload and holds
// MeasurementBundles; a bundle holds the Events (with their EventParams) of one period,
// the UserAttributes at bundling time, audience results and app and device metadata.
// Slot = tag - 1, except in MeasurementBundle (see bundle_slot).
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

// The slots of MeasurementBundle (tag in the comment); from tag 20 on, slot and tag
// differ.
namespace bundle_slot {
inline constexpr int32_t kProtocolVersion = 0;        // 1, int32, always 1
inline constexpr int32_t kEvents = 1;                 // 2, repeated Event
inline constexpr int32_t kUserAttributes = 2;         // 3, repeated UserAttribute
inline constexpr int32_t kUploadTime = 3;             // 4, int64 ms
inline constexpr int32_t kStartTime = 4;              // 5, int64 ms
inline constexpr int32_t kEndTime = 5;                // 6, int64 ms
inline constexpr int32_t kPreviousStartTime = 6;      // 26, int64 ms
inline constexpr int32_t kPreviousEndTime = 7;        // 7, int64 ms
inline constexpr int32_t kPlatform = 8;               // 8, string
inline constexpr int32_t kOSVersion = 9;              // 9, string
inline constexpr int32_t kDeviceModel = 10;           // 10, string
inline constexpr int32_t kLanguage = 11;              // 11, string
inline constexpr int32_t kTimeZoneOffset = 12;        // 12, int32 minutes
inline constexpr int32_t kInstallSource = 13;         // 13, string
inline constexpr int32_t kAppID = 14;                 // 14, string
inline constexpr int32_t kUnused15 = 15;              // 15, int64
inline constexpr int32_t kAppVersion = 16;            // 16, string
inline constexpr int32_t kLibraryVersion = 17;        // 17, int64
inline constexpr int32_t kUploadLibraryVersion = 18;  // 18, int64
inline constexpr int32_t kAdvertisingID = 19;         // 19, string
inline constexpr int32_t kVendorID = 20;              // 27, string
inline constexpr int32_t kLimitedAdTracking = 21;     // 20, bool
inline constexpr int32_t kAppInstanceID = 22;         // 21, string
inline constexpr int32_t kUnused22 = 23;              // 22, int64
inline constexpr int32_t kBundleIndex = 24;           // 23, int32
inline constexpr int32_t kMonitoring = 25;            // 24, string
inline constexpr int32_t kZozAppID = 26;              // 25, string
inline constexpr int32_t kUnused28 = 27;              // 28, bool
inline constexpr int32_t kAudienceResults = 28;       // 29, repeated AudienceLeafFilterResult
inline constexpr int32_t kInstallationID = 29;        // 30, string
inline constexpr int32_t kAppVersionMajor = 30;       // 31, int32
inline constexpr int32_t kAppVersionMinor = 31;       // 32, int32
inline constexpr int32_t kAppVersionRelease = 32;     // 33, int32
inline constexpr int32_t kUnused34 = 33;              // 34, string
inline constexpr int32_t kConfigVersion = 34;         // 35, int64
inline constexpr int32_t kRetryCount = 35;            // 39, int32
inline constexpr int32_t kVedozAppID = 36;            // 41, string
inline constexpr int32_t kExperimentIDs = 37;         // 45, repeated uint32
inline constexpr int32_t kChecksum = 38;              // 47, int64
inline constexpr int32_t kUnused50 = 39;              // 50, string
inline constexpr int32_t kConsentSignals = 40;        // 52, string
inline constexpr int32_t kTrackingStatus = 41;        // 53, enum
}  // namespace bundle_slot

}  // namespace analytics
