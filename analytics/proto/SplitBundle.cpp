#include "analytics/proto/SplitBundle.h"

#include <limits>

#include "analytics/proto/CanonicalEncoding.h"
#include "analytics/proto/DecodeBudget.h"
#include "analytics/proto/WireVarint.h"
#include "analytics/proto/measurement.pb.h"

namespace analytics {
namespace {

constexpr uint32_t kEventsField = measurement_MeasurementBundle_events_tag;

// One field of a message's top level as it lies in its bytes.
struct TopLevelItem {
  uint32_t tag = 0;
  uint32_t wireType = 0;
  size_t begin = 0;    // of the key
  size_t payload = 0;  // of the value (after the length of a length-delimited one)
  size_t end = 0;
};

// Reads the top-level item at `*at` and moves past it; nothing when the item is not well
// formed or not written the plain way (a key or length not in its shortest form, a group):
// such bytes are left to a decode.
std::optional<TopLevelItem> readTopLevelItem(std::span<const uint8_t> bytes, size_t* at) {
  TopLevelItem item;
  item.begin = *at;
  const auto key = readWireVarint(bytes, at, true);
  if (!key || *key > std::numeric_limits<uint32_t>::max() || (*key >> 3) == 0) return std::nullopt;
  item.tag = static_cast<uint32_t>(*key >> 3);
  item.wireType = static_cast<uint32_t>(*key & 7);
  size_t length = 0;
  switch (item.wireType) {
    case 0:
      if (!readWireVarint(bytes, at, false)) return std::nullopt;
      break;
    case 1: length = 8; break;
    case 5: length = 4; break;
    case kWireLengthDelimited: {
      const auto declared = readWireVarint(bytes, at, true);
      if (!declared || *declared > std::numeric_limits<uint32_t>::max()) return std::nullopt;
      length = static_cast<size_t>(*declared);
      break;
    }
    default: return std::nullopt;
  }
  if (length > bytes.size() - *at) return std::nullopt;
  item.payload = *at;
  *at += length;
  item.end = *at;
  return item;
}

size_t eventItemSize(size_t payloadLength) {
  return wireVarintSize(uint64_t{kEventsField} << 3 | kWireLengthDelimited) + wireVarintSize(payloadLength) +
         payloadLength;
}

}  // namespace

SplitBundle::SplitBundle(std::unique_ptr<ZIVPBMeasurementBundle> fields, bool split, std::vector<uint8_t> encoded,
                         std::vector<Range> events)
    : fields_(std::move(fields)), encoded_(std::move(encoded)), events_(std::move(events)), split_(split) {}

std::optional<SplitBundle> SplitBundle::fromBuffer(std::vector<uint8_t> encoded) {
  // The events' items are checked and set aside; every other item goes, in its order, to
  // a small message that is decoded. A decode of the whole would hold the same fields,
  // since a field's value depends only on its own items. It would also fail on the same
  // bytes: the events are ones a decode takes, and the memory a decode of the whole may
  // charge covers what the events charge plus the most the small decode may charge.
  const std::span<const uint8_t> bytes(encoded);
  std::vector<Range> events;
  std::vector<uint8_t> others;
  size_t eventItemBytes = 0;
  size_t eventsCharge = 0;
  bool splits = true;
  for (size_t at = 0; at < bytes.size() && splits;) {
    const auto item = readTopLevelItem(bytes, &at);
    if (!item) {
      splits = false;
    } else if (item->tag != kEventsField) {
      others.insert(others.end(), bytes.begin() + static_cast<std::ptrdiff_t>(item->begin),
                    bytes.begin() + static_cast<std::ptrdiff_t>(item->end));
    } else {
      const auto payload = bytes.subspan(item->payload, item->end - item->payload);
      const auto charge = item->wireType == kWireLengthDelimited
                              ? canonicalDecodeCharge(payload, kEventDescriptor, 1)
                              : std::nullopt;
      splits = charge.has_value();
      if (splits) {
        eventsCharge += DecodeBudget::messageCost(kEventDescriptor) + *charge;
        eventItemBytes += item->end - item->begin;
        events.push_back({item->payload, payload.size()});
      }
    }
  }
  if (!events.empty()) eventsCharge += DecodeBudget::itemsCost(events.size());
  if (splits && eventsCharge <= eventItemBytes * kDecodeMemoryPerInputByte) {
    if (auto fields = ZIVPBMeasurementBundle::fromBuffer(others)) {
      return SplitBundle(std::move(fields), true, std::move(encoded), std::move(events));
    }
  }
  auto whole = ZIVPBMeasurementBundle::fromBuffer(bytes);
  if (!whole) return std::nullopt;
  return SplitBundle(std::move(whole), false, {}, {});
}

size_t SplitBundle::eventBytesSize() const {
  size_t size = 0;
  for (const Range& event : events_) size += eventItemSize(event.length);
  return size;
}

std::optional<size_t> SplitBundle::encodedSize() const {
  const auto size = fields_->encodedSize();
  if (!size) return std::nullopt;
  return *size + eventBytesSize();
}

bool SplitBundle::appendEncoding(std::vector<uint8_t>& out, uint32_t fieldNumber) const {
  const auto fields = fields_->protoBuffer();
  if (!fields) return false;
  // The events go where the encoder writes them: after the fields it writes before them.
  const std::span<const uint8_t> written(*fields);
  const size_t eventsOrder = encoderOrderOfField(kMeasurementBundleDescriptor, kEventsField).value_or(0);
  size_t split = 0;
  for (size_t at = 0; split_ && at < written.size();) {
    const auto item = readTopLevelItem(written, &at);
    const auto order = item ? encoderOrderOfField(kMeasurementBundleDescriptor, item->tag) : std::nullopt;
    if (!order || *order > eventsOrder) break;
    split = at;
  }
  const size_t size = written.size() + eventBytesSize();
  if (fieldNumber != 0) {
    appendWireVarint(uint64_t{fieldNumber} << 3 | kWireLengthDelimited, out);
    appendWireVarint(size, out);
  }
  out.insert(out.end(), written.begin(), written.begin() + static_cast<std::ptrdiff_t>(split));
  for (const Range& event : events_) {
    appendWireVarint(uint64_t{kEventsField} << 3 | kWireLengthDelimited, out);
    appendWireVarint(event.length, out);
    const auto begin = encoded_.begin() + static_cast<std::ptrdiff_t>(event.offset);
    out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(event.length));
  }
  out.insert(out.end(), written.begin() + static_cast<std::ptrdiff_t>(split), written.end());
  return true;
}

}  // namespace analytics
