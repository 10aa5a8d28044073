/*
 * Turns the service's answer to an experiments request into snapshots and per-library errors, and
 * keeps no state. messagesOf takes owned sub-messages out of a repeated slot.
 * experimentSnapshotsFromExperimentResponse uses the top-level snapshots or, when there are none,
 * each per-library answer's snapshot, stamped with that answer's library name, and converts them
 * to ZEXSnapshot. errorsFromExperimentResponse maps service error codes to negative codes by
 * library name, and experimentSnapshotsFromData decodes the bytes before reading snapshots.
 */
#include "analytics/experiments/ZEXExperimentResponse.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/experiments/ZEXMonitor.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"

namespace analytics {
namespace {

// Each item's message is released into a unique_ptr of T. Items that hold no message, or a null
// one, are skipped, so the result can be shorter than the array.
template <class T>
std::vector<std::unique_ptr<T>> messagesOf(const NanoMessageBase* message, int32_t slot) {
  std::vector<std::unique_ptr<T>> messages;
  if (auto items = NanoGetArray<T>(message, slot)) {
    for (ArrayItem& item : *items) {
      auto* object = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
      if (object && *object) messages.emplace_back(static_cast<T*>(object->release()));
    }
  }
  return messages;
}

}  // namespace

std::optional<std::vector<ZEXSnapshot>> experimentSnapshotsFromExperimentResponse(
    const ZIVPBExperimentResponse* response) {
  if (!response) {
    ZEXMonitor::shared().logWithLevel(kZEXCannotCreateExperimentSnapshots);
    return std::nullopt;
  }
  auto messages = messagesOf<ZIVPBSnapshot>(response, experiment_response_slot::kSnapshots);
  // The per-library answers are read only when the top-level list is empty; when both are present,
  // the per-library snapshots are ignored.
  if (messages.empty()) {
    for (auto& answer : messagesOf<ZIVPBSdkResponse>(response, experiment_response_slot::kSdkResponses)) {
      auto snapshot = NanoGetMessage<ZIVPBSnapshot>(answer.get(), sdk_response_slot::kSnapshot);
      if (!snapshot) continue;
      auto name = NanoGetString(answer.get(), sdk_response_slot::kSDKName);
      // The answer's library name overwrites any name the snapshot already carries; a missing or
      // empty name leaves the snapshot's own name.
      if (name && !name->empty()) NanoSetString(snapshot.get(), snapshot_slot::kSDKName, *name);
      messages.push_back(std::move(snapshot));
    }
  }
  std::vector<ZEXSnapshot> snapshots;
  snapshots.reserve(messages.size());
  for (const auto& message : messages) {
    // A message that fails to convert is logged and dropped, and the rest are kept. The result can
    // therefore be an empty vector that is still present.
    if (auto snapshot = ZEXSnapshot::initWithProtobuf(*message)) {
      snapshots.push_back(std::move(*snapshot));
    } else {
      ZEXMonitor::shared().logWithLevel(kZEXCannotCreateSnapshotProto);
    }
  }
  return snapshots;
}

std::optional<std::map<std::string, foundation::Error>> errorsFromExperimentResponse(
    const ZIVPBExperimentResponse* response) {
  if (!response) return std::nullopt;
  std::map<std::string, foundation::Error> errors;
  for (auto& answer : messagesOf<ZIVPBSdkResponse>(response, experiment_response_slot::kSdkResponses)) {
    if (!NanoHasField(answer.get(), sdk_response_slot::kErrorCode)) continue;
    // The int32 is reinterpreted as unsigned, so a negative value becomes large and falls to -1
    // below.
    const uint32_t code = static_cast<uint32_t>(NanoGetInt32(answer.get(), sdk_response_slot::kErrorCode));
    auto name = NanoGetString(answer.get(), sdk_response_slot::kSDKName);
    // A code of 0, or an answer with a missing or empty library name, gives no error.
    if (code == 0 || !name || name->empty()) continue;
    foundation::Error error;
    error.domain = kZEXExperimentErrorDomain;
    // Codes 1 to 3 map to -(code + 1): 1 gives -2, 2 gives -3, 3 gives -4. Any other non-zero code
    // gives -1.
    error.code = (code >= 1 && code <= 3) ? -static_cast<int64_t>(code + 1) : -1;
    errors.insert_or_assign(*name, std::move(error));
  }
  return errors;
}

std::optional<std::vector<ZEXSnapshot>> experimentSnapshotsFromData(std::span<const uint8_t> data) {
  if (data.empty()) {
    ZEXMonitor::shared().logWithLevel(kZEXCannotCreateExperimentSnapshotsEmpty);
    return std::nullopt;
  }
  auto response = ZIVPBExperimentResponse::fromBuffer(data);
  // Bytes that fail to decode give nothing, with no log of their own.
  if (!response) return std::nullopt;
  return experimentSnapshotsFromExperimentResponse(response.get());
}

}  // namespace analytics
