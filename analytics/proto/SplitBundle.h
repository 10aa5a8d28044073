#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analytics/proto/UploadMessages.h"

namespace analytics {

// A measurement bundle read from its encoding for sending on: the events stay the bytes
// they were read as, and only the bundle's other fields are decoded, for editing. Nothing
// an upload changes lies inside an event, so the events need neither a decode into
// messages nor a re-encode, which are most of a bundle's cost.
//
// The events are kept as bytes only when they are exactly what our encoder writes for
// them (the only writer of queued bundles); otherwise, and whenever the check cannot tell,
// the whole bundle is decoded as ZIVPBMeasurementBundle::fromBuffer does. Either way the
// encoding written is byte for byte the one of the whole decoded bundle with the same
// edits, and a bundle reads exactly when fromBuffer would read it.
class SplitBundle {
 public:
  // Reads `encoded`, keeping it when the events stay bytes. Nothing exactly when
  // ZIVPBMeasurementBundle::fromBuffer(encoded) answers nullptr (with its lines on
  // standard output).
  [[nodiscard]] static std::optional<SplitBundle> fromBuffer(std::vector<uint8_t> encoded);

  SplitBundle(SplitBundle&&) = default;
  SplitBundle& operator=(SplitBundle&&) = default;

  // The bundle's fields: every field but the events when they are kept as bytes (the
  // events slot is then empty, and events set there would be written before the kept
  // ones), else the whole bundle.
  ZIVPBMeasurementBundle& fields() { return *fields_; }
  const ZIVPBMeasurementBundle& fields() const { return *fields_; }
  // Whether the events are kept as their encoded bytes.
  bool keepsEventBytes() const { return split_; }

  // The size of the bundle's encoding; nothing when the fields cannot be encoded.
  [[nodiscard]] std::optional<size_t> encodedSize() const;
  // Appends the bundle's encoding to `out`, preceded, when `fieldNumber` is not 0, by the
  // head of a length-delimited field of that number (as an item of an enclosing message).
  // False, with `out` unchanged, when the fields cannot be encoded.
  [[nodiscard]] bool appendEncoding(std::vector<uint8_t>& out, uint32_t fieldNumber = 0) const;

 private:
  struct Range {
    size_t offset;
    size_t length;
  };
  SplitBundle(std::unique_ptr<ZIVPBMeasurementBundle> fields, bool split, std::vector<uint8_t> encoded,
              std::vector<Range> events);
  // What the events take in the encoding, their items' heads included.
  size_t eventBytesSize() const;

  std::unique_ptr<ZIVPBMeasurementBundle> fields_;
  std::vector<uint8_t> encoded_;  // the bytes read; the events' payloads are ranges of it
  std::vector<Range> events_;
  bool split_ = false;
};

}  // namespace analytics
