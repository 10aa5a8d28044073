/*
 * Sets the upload fields of events and measurement bundles, and appends bundles to a batch as its
 * bundles items. Timestamps go from seconds to milliseconds, saturating at the int64 range. The
 * checksum is a caller-supplied digest of the bundle's encoding taken with the checksum slot
 * cleared, so edits made afterwards are not covered. Plain and split bundles get the same item
 * layout.
 */
#include "analytics/proto/UploadFields.h"

#include <pb_encode.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/measurement.pb.h"

namespace analytics {

int64_t millisecondsFromSeconds(double seconds) {
  // Truncates toward zero: 1.2345 s gives 1234 ms and -0.0019 s gives -1 ms; NaN becomes 0, and
  // infinities saturate below.
  const double milliseconds = std::trunc(seconds * 1000.0);
  if (std::isnan(milliseconds)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (milliseconds >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // -2^63 itself fits in int64 and reaches the cast; only smaller values saturate.
  if (milliseconds < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(milliseconds);
}

void setEventTimestamps(ZIVPBEvent& event, double timestampSeconds, double previousTimestampSeconds) {
  NanoSetInt64(&event, event_slot::kTimestamp, millisecondsFromSeconds(timestampSeconds));
  // The previous timestamp is written only above the threshold; otherwise its slot is left
  // untouched.
  if (previousTimestampSeconds > kPreviousTimestampThreshold) {
    NanoSetInt64(&event, event_slot::kPreviousTimestamp, millisecondsFromSeconds(previousTimestampSeconds));
  }
}

void setBundleRetryCount(ZIVPBMeasurementBundle& bundle, int64_t retryCount) {
  // Counts below 1 leave the field as it is; 5000000000 is stored as 2147483647.
  if (retryCount < 1) return;
  const int64_t clamped = std::min<int64_t>(retryCount, std::numeric_limits<int32_t>::max());
  NanoSetInt32(&bundle, bundle_slot::kRetryCount, static_cast<int32_t>(clamped));
}

bool setBundleChecksum(ZIVPBMeasurementBundle& bundle,
                       const std::function<int64_t(std::span<const uint8_t>)>& digest64) {
  // Cleared first so the digest covers an encoding without any earlier checksum; if encoding
  // fails, the slot stays cleared.
  NanoClearField(&bundle, bundle_slot::kChecksum);
  const std::optional<std::vector<uint8_t>> encoded = bundle.protoBuffer();
  if (!encoded) return false;
  NanoSetInt64(&bundle, bundle_slot::kChecksum, digest64(*encoded));
  return true;
}

bool setBundleChecksum(SplitBundle& bundle, const std::function<int64_t(std::span<const uint8_t>)>& digest64) {
  NanoClearField(&bundle.fields(), bundle_slot::kChecksum);
  // Field number 0 gives the bundle's own encoding, kept event bytes included, with no item head.
  std::vector<uint8_t> encoded;
  if (!bundle.appendEncoding(encoded)) return false;
  NanoSetInt64(&bundle.fields(), bundle_slot::kChecksum, digest64(encoded));
  return true;
}

bool appendBundleToBatch(const SplitBundle& bundle, std::vector<uint8_t>& batch) {
  return bundle.appendEncoding(batch, measurement_MeasurementBatch_bundles_tag);
}

bool appendBundleToBatch(const ZIVPBMeasurementBundle& bundle, std::vector<uint8_t>& batch) {
  const std::optional<std::vector<uint8_t>> encoded = bundle.protoBuffer();
  if (!encoded) return false;
  // The item's head: its tag as a length-delimited field, then its length.
  pb_byte_t head[16];
  // The tag varint takes at most 5 bytes and the length at most 10, so 16 bytes suffice.
  pb_ostream_t stream = pb_ostream_from_buffer(head, sizeof head);
  if (!pb_encode_tag(&stream, PB_WT_STRING, measurement_MeasurementBatch_bundles_tag) ||
      !pb_encode_varint(&stream, encoded->size())) {
    return false;
  }
  // The batch changes only after both the encoding and the head succeed.
  batch.insert(batch.end(), head, head + stream.bytes_written);
  batch.insert(batch.end(), encoded->begin(), encoded->end());
  return true;
}

}  // namespace analytics
