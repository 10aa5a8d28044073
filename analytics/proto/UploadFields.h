#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analytics/proto/SplitBundle.h"
#include "analytics/proto/UploadMessages.h"

// How the writers of upload messages fill the fields whose values follow a rule.
namespace analytics {

// Times inside protocol messages are signed 64-bit milliseconds: seconds x 1000,
// truncated toward zero. NaN gives 0; values beyond the int64 range saturate.
int64_t millisecondsFromSeconds(double seconds);

// An event's previous timestamp is written only when it is greater than this many
// seconds (the double epsilon): a zero or unset previous time leaves the field out.
inline constexpr double kPreviousTimestampThreshold = 2.220446049250313e-16;

// Sets the event's timestamp and, past the threshold, its previous timestamp, both from
// seconds; otherwise the previous timestamp is left unset.
void setEventTimestamps(ZIVPBEvent& event, double timestampSeconds, double previousTimestampSeconds);

// Records an upload-queue row's retry count in the bundle (bundle_slot::kRetryCount)
// when it is at least 1 (counts beyond the int32 range are written as its maximum);
// below 1 the bundle is left as it is.
void setBundleRetryCount(ZIVPBMeasurementBundle& bundle, int64_t retryCount);

// Writes the bundle's checksum (bundle_slot::kChecksum): `digest64` of the bundle's
// encoding made without a checksum (an earlier one is cleared first). `digest64` is the 64-bit
// fingerprint of the upload path (the last 8 bytes of an MD5 digest, big-endian).
// False, with the bundle's checksum unset, when the bundle cannot be encoded.
[[nodiscard]] bool setBundleChecksum(ZIVPBMeasurementBundle& bundle,
                                     const std::function<int64_t(std::span<const uint8_t>)>& digest64);

// The same for a bundle read with its events kept as bytes: one encoding of the fields
// and one digest, the events copied, not encoded.
[[nodiscard]] bool setBundleChecksum(SplitBundle& bundle, const std::function<int64_t(std::span<const uint8_t>)>& digest64);

// Appends `bundle`, encoded, to `batch` as one more item of a MeasurementBatch's bundles:
// a batch built bundle by bundle this way has the bytes the encoding of a batch holding
// the same bundles has, while only one bundle's encoding is held beside it. False, with
// `batch` unchanged, when the bundle cannot be encoded.
[[nodiscard]] bool appendBundleToBatch(const ZIVPBMeasurementBundle& bundle, std::vector<uint8_t>& batch);
[[nodiscard]] bool appendBundleToBatch(const SplitBundle& bundle, std::vector<uint8_t>& batch);

}  // namespace analytics
