/*
 * Holds one library's experiments keyed by ID, plus a flag index sorted by name for look-ups. A
 * snapshot is built from experiments or from a snapshot message, and turned back into a message or
 * straight into wire bytes. The index holds pointers into experiments_, so indexFlags has to run
 * after any change to the experiments; initWithSDKName and addFlags both do this. The byte encoder
 * writes a flag's fields itself where it can and hands any other flag to the general message
 * encoder.
 */
#include "analytics/experiments/ZEXSnapshot.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <sstream>
#include <utility>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/experiments/ZEXMonitor.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/FieldFlags.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/base/Clock.h"
#include "analytics/proto/WireVarint.h"

namespace analytics {

// The timestamp is the creation time in seconds since 1970; it is what staleness is measured from.
ZEXSnapshot::ZEXSnapshot(std::string SDKName) : SDKName_(std::move(SDKName)), timestamp_(foundation::Clock::secondsSince1970()) {}

std::optional<ZEXSnapshot> ZEXSnapshot::initWithSDKName(const std::string& SDKName,
                                                        const std::vector<ZEXExperiment>& experiments) {
  // Copies the vector, then forwards to the overload that moves the experiments in.
  return initWithSDKName(SDKName, std::vector<ZEXExperiment>(experiments));
}

std::optional<ZEXSnapshot> ZEXSnapshot::initWithSDKName(const std::string& SDKName,
                                                        std::vector<ZEXExperiment>&& experiments) {
  // An empty name rejects the whole snapshot, with the name logged as context.
  if (SDKName.empty()) {
    ZEXMonitor::shared().logWithLevel(kZEXCannotCreateSnapshotInvalid, {SDKName});
    return std::nullopt;
  }
  ZEXSnapshot snapshot(SDKName);
  for (ZEXExperiment& experiment : experiments) {
    const int32_t id = experiment.experimentID();
    // When IDs repeat, the later experiment replaces the earlier one; for input IDs 5, 3, 5, the
    // second experiment 5 is kept.
    snapshot.experiments_.insert_or_assign(id, std::move(experiment));
  }
  snapshot.indexFlags();
  return snapshot;
}

std::optional<ZEXSnapshot> ZEXSnapshot::initWithProtobuf(const ZIVPBSnapshot& message) {
  std::vector<ZEXExperiment> experiments;
  // Items that are not messages, and null messages, are skipped.
  if (auto items = NanoGetArray<ZIVPBExperiment>(&message, snapshot_slot::kExperiments)) {
    for (const ArrayItem& item : *items) {
      const auto* object = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
      if (object && *object) {
        experiments.push_back(ZEXExperiment::initWithProtobuf(static_cast<const ZIVPBExperiment&>(**object)));
      }
    }
  }
  // A message without a library name gives "", which initWithSDKName then rejects.
  return initWithSDKName(NanoGetString(&message, snapshot_slot::kSDKName).value_or(""), experiments);
}

ZEXSnapshot ZEXSnapshot::copy() const {
  ZEXSnapshot snapshot(SDKName_);
  snapshot.experiments_ = experiments_;
  snapshot.flagIndex_ = flagIndex_;
  return snapshot;
}

void ZEXSnapshot::indexFlags() {
  // One array sorted once, rather than a node per flag: every activation indexes anew.
  flagIndex_.clear();
  // The flags are counted first so the index is allocated only once.
  size_t count = 0;
  for (const auto& [id, experiment] : experiments_) count += experiment.flagsByName().size();
  flagIndex_.reserve(count);
  for (const auto& [id, experiment] : experiments_) {
    // The pointers stay valid only while experiments_ is unchanged.
    for (const auto& [name, flag] : experiment.flagsByName()) flagIndex_.emplace_back(name, &flag);
  }
  // Experiments in ascending ID order: the first to define a name keeps it.
  std::stable_sort(flagIndex_.begin(), flagIndex_.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.first < b.first; });
  flagIndex_.erase(std::unique(flagIndex_.begin(), flagIndex_.end(),
                               [](const IndexEntry& a, const IndexEntry& b) { return a.first == b.first; }),
                   flagIndex_.end());
}

ZEXFlag ZEXSnapshot::flagByName(const std::string& name) const {
  // A binary search, which relies on the index being sorted and free of duplicates. An absent name
  // answers nullptr.
  auto found = std::lower_bound(flagIndex_.begin(), flagIndex_.end(), std::string_view(name),
                                [](const IndexEntry& entry, std::string_view key) { return entry.first < key; });
  return found == flagIndex_.end() || found->first != name ? nullptr : *found->second;
}

void ZEXSnapshot::addFlag(ZEXFlag flag, int32_t experimentID) { addFlags({std::move(flag)}, experimentID); }

// Null flags are logged with the experiment ID and skipped. An ID not yet present starts a new
// experiment. The index is rebuilt once, after the loop, even when every flag was skipped.
void ZEXSnapshot::addFlags(const std::vector<ZEXFlag>& flags, int32_t experimentID) {
  for (const ZEXFlag& flag : flags) {
    if (!flag) {
      ZEXMonitor::shared().logWithLevel(kZEXCannotAddInvalidFlag, {experimentID});
      continue;
    }
    auto found = experiments_.find(experimentID);
    if (found == experiments_.end()) {
      experiments_.emplace(experimentID, ZEXExperiment(experimentID, {flag}));
    } else {
      found->second.addFlag(flag);
    }
  }
  indexFlags();
}

// The experiments are returned in ascending ID order, which is the map's order.
std::vector<ZEXExperiment> ZEXSnapshot::experiments() const {
  std::vector<ZEXExperiment> all;
  all.reserve(experiments_.size());
  for (const auto& [id, experiment] : experiments_) all.push_back(experiment);
  return all;
}

std::unique_ptr<ZIVPBSnapshot> ZEXSnapshot::proto() const {
  std::vector<const ZEXExperiment*> experiments;
  experiments.reserve(experiments_.size());
  for (const auto& [id, experiment] : experiments_) experiments.push_back(&experiment);
  return protoOf(SDKName_, experiments);
}

std::unique_ptr<ZIVPBSnapshot> ZEXSnapshot::protoOf(const std::string& SDKName,
                                                    const std::vector<const ZEXExperiment*>& experiments) {
  auto message = ZIVPBSnapshot::create();
  NanoSetString(message.get(), snapshot_slot::kSDKName, SDKName);
  std::vector<ArrayItem> items;
  items.reserve(experiments.size());
  // Each experiment's message becomes one array item, in the order given.
  for (const ZEXExperiment* experiment : experiments) {
    items.emplace_back(std::unique_ptr<NanoMessageBase>(experiment->proto()));
  }
  NanoSetArray(message.get(), snapshot_slot::kExperiments, std::move(items));
  return message;
}

namespace {

// A field's key: its tag and wire type.
void appendKey(uint32_t tag, uint32_t wireType, std::vector<uint8_t>& out) {
  // The key packs the tag above the three bits of the wire type, so tag 1 becomes 8 plus the wire
  // type.
  appendWireVarint((uint64_t{tag} << 3) | wireType, out);
}

void appendLengthDelimited(uint32_t tag, std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  appendKey(tag, kWireLengthDelimited, out);
  // The length prefix goes first as a varint, then the raw bytes.
  appendWireVarint(bytes.size(), out);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A flag's fields written straight from its message, as the message encoder writes them:
// the set fields in tag order, an int64 or a bool as a varint, a double as eight
// little-endian bytes, a string as its bytes. False, with nothing appended, when the flag
// holds a field of any other kind; the encoder then writes it.
bool appendFlagFields(const MessageInfo& flag, std::vector<uint8_t>& out) {
  const size_t begin = out.size();
  // Trimming back to `begin` removes any fields written before the failure, so `out` never keeps
  // part of a flag.
  const auto giveUp = [&] {
    out.resize(begin);
    return false;
  };
  uint32_t lastTag = 0;
  for (int32_t slot = 0; slot < flag.slotCount(); ++slot) {
    const SlotDesc& desc = flag.slotDesc(slot);
    const Slot& value = flag.slot(slot);
    // This writer emits fields in slot order. It therefore needs strictly rising tags and no
    // repeated fields to match the encoder's output, and gives up otherwise.
    if (desc.tag <= lastTag || isRepeatedField(desc.flags)) return giveUp();
    lastTag = desc.tag;
    // An unset slot writes nothing, as the encoder skips unset fields.
    if (std::holds_alternative<std::monostate>(value)) continue;
    if (const auto* cell = std::get_if<uint64_t>(&value); cell && (desc.flags & (kFieldInt64 | kFieldBool))) {
      appendKey(desc.tag, kWireVarint, out);
      // A bool is written from the cell's low byte as 0 or 1; a cell of 0x100 writes 0.
      appendWireVarint((desc.flags & kFieldBool) ? uint64_t{(*cell & 0xFF) != 0} : *cell, out);
    } else if (const auto* real = std::get_if<double>(&value); real && (desc.flags & kFieldDouble)) {
      appendKey(desc.tag, kWireFixed64, out);
      uint64_t bits = 0;
      std::memcpy(&bits, real, sizeof bits);
      // Shifting out the bits lowest byte first gives little-endian output whatever the host's
      // byte order.
      for (int byte = 0; byte < 8; ++byte) out.push_back(static_cast<uint8_t>(bits >> (8 * byte)));
    } else if (const auto* text = std::get_if<std::string>(&value); text && (desc.flags & kFieldString)) {
      appendLengthDelimited(desc.tag, std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()), out);
    } else {
      return giveUp();
    }
  }
  return true;
}

// The wire tags of Snapshot and Experiment (a slot's tag is the slot plus one).
constexpr uint32_t kSnapshotSDKNameTag = snapshot_slot::kSDKName + 1;
constexpr uint32_t kSnapshotExperimentsTag = snapshot_slot::kExperiments + 1;
constexpr uint32_t kExperimentIDTag = experiment_slot::kExperimentID + 1;
constexpr uint32_t kExperimentFlagsTag = experiment_slot::kFlags + 1;

}  // namespace

std::optional<std::vector<uint8_t>> ZEXSnapshot::encodedProtoOf(const std::string& SDKName,
                                                                const std::vector<const ZEXExperiment*>& experiments) {
  // As the message encoder writes a Snapshot: fields in tag order, the name always (a set
  // string, even empty), each experiment with its ID (a set int32, sign-extended like
  // every int32 varint) and its flags in name order.
  std::vector<uint8_t> out;
  // The name is written even when it is empty, to match the encoder, which writes a set string.
  appendLengthDelimited(kSnapshotSDKNameTag,
                        std::span(reinterpret_cast<const uint8_t*>(SDKName.data()), SDKName.size()), out);
  std::vector<uint8_t> experimentBytes;
  std::vector<uint8_t> flagBytes;
  for (const ZEXExperiment* experiment : experiments) {
    // The two buffers are reused across experiments and flags and cleared before each one.
    experimentBytes.clear();
    appendKey(kExperimentIDTag, kWireVarint, experimentBytes);
    // Widening to int64_t before the unsigned cast sign-extends, so ID -1 is written as the
    // all-ones 64-bit value, as the encoder writes a negative int32.
    appendWireVarint(static_cast<uint64_t>(int64_t{experiment->experimentID()}), experimentBytes);
    for (const auto& [name, flag] : experiment->flagsByName()) {
      flagBytes.clear();
      // When the fallback encoder also fails, the whole snapshot encodes to nothing.
      if (!appendFlagFields(*flag->messageInfo(), flagBytes)) {
        auto encoded = encodeMessage(*flag->messageInfo());
        if (!encoded) return std::nullopt;
        flagBytes = std::move(*encoded);
      }
      // Each flag is nested as a length-delimited field inside its experiment, and each experiment
      // likewise inside the snapshot.
      appendLengthDelimited(kExperimentFlagsTag, flagBytes, experimentBytes);
    }
    appendLengthDelimited(kSnapshotExperimentsTag, experimentBytes, out);
  }
  return out;
}

std::string ZEXSnapshot::description() const {
  std::ostringstream text;
  // For experiments 0 and 7, the output reads "<ZEXSnapshot name, experiments [0, 7], timestamp …,
  // manually activated NO>".
  text << "<ZEXSnapshot " << SDKName_ << ", experiments [";
  bool first = true;
  for (const auto& [id, experiment] : experiments_) {
    text << (first ? "" : ", ") << id;
    first = false;
  }
  text << "], timestamp " << timestamp_ << ", manually activated " << (manuallyActivated_ ? "YES" : "NO") << ">";
  return text.str();
}

}  // namespace analytics
