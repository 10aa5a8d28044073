// libFuzzer target: the by-slot setters, fed with what the getters read from decoded
// messages. The input is decoded as every message type (measurement and experiment); each message that
// decodes is rebuilt field by field through the setters (NanoSetArray, NanoSetMessage,
// NanoSetString and the scalar setters) into a new message of its type. A rebuild of the
// rebuilt message must encode to the same bytes as the rebuilt one (the getters leave out
// what they cannot hand over, such as strings that are not UTF-8, so the first rebuild
// may lose fields; the second must lose nothing). Then every repeated and singular slot
// is also written with the values of another slot, which the setters must refuse or
// convert without harm. A crash, leak or sanitizer report is a failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageRegistry.h"
#include "analytics/proto/MessageCodec.h"
#include "tests/fuzz/proto/FuzzSupport.h"

namespace {

using namespace analytics;

// Copies one slot of `from` into `to` through the getters and setters of its kind.
void copySlot(const NanoMessageBase& from, int32_t fromSlot, NanoMessageBase& to, int32_t toSlot) {
  const SlotDesc& desc = from.messageInfo()->slotDesc(fromSlot);
  if (isRepeatedField(desc.flags)) {
    auto items = NanoGetArray(&from, fromSlot, desc.sub);
    if (items) {
      NanoSetArray(&to, toSlot, *items);
    } else {
      NanoSetArray(&to, toSlot, std::nullopt);
    }
    return;
  }
  if (!NanoHasField(&from, fromSlot)) return;
  if (desc.flags & kFieldString) {
    NanoSetString(&to, toSlot, NanoGetString(&from, fromSlot));
  } else if (desc.flags & kFieldMessage) {
    if (auto sub = NanoGetMessage(&from, fromSlot, desc.sub)) NanoSetMessage(&to, toSlot, *sub);
  } else if (desc.flags & (kFieldInt64 | kFieldUInt64)) {
    NanoSetInt64(&to, toSlot, NanoGetInt64(&from, fromSlot));
  } else if (desc.flags & kFieldBool) {
    NanoSetBool(&to, toSlot, NanoGetBool(&from, fromSlot));
  } else if (desc.flags & kFieldDouble) {
    NanoSetDouble(&to, toSlot, NanoGetDouble(&from, fromSlot));
  } else if (desc.flags & (kFieldEnum | kFieldInt32 | kFieldUInt32)) {
    NanoSetInt32(&to, toSlot, NanoGetInt32(&from, fromSlot));
  }
}

std::unique_ptr<NanoMessageBase> rebuild(const NanoMessageBase& message) {
  const MessageDesc& desc = message.descriptor();
  auto rebuilt = desc.make(MessageInfo(desc));
  for (int32_t slot = 0; slot < message.messageInfo()->slotCount(); ++slot) copySlot(message, slot, *rebuilt, slot);
  return rebuilt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Refused values and failed decodes print their lines; keep the fuzzer's output readable.
  fuzz_support::quietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte steers which slots are crossed; the rest is the message.
  const uint8_t shift = data[0];
  const std::span<const uint8_t> input(data + 1, size - 1);
  for (const MessageDesc* desc : allMessageDescriptors()) {
    MessageInfo info(*desc);
    if (!decodeMessage(input, info)) continue;
    const auto message = desc->make(info);
    const auto once = rebuild(*message);
    const auto twice = rebuild(*once);
    const auto onceBytes = once->protoBuffer();
    if (!onceBytes || twice->protoBuffer() != onceBytes) std::abort();

    // Every slot written with another slot's values, of whatever kind.
    const int32_t slots = info.slotCount();
    auto crossed = desc->make(info);
    for (int32_t slot = 0; slot < slots; ++slot) {
      copySlot(*message, slot, *crossed, (slot + shift) % slots);
    }
    // Whatever the setters accepted must still encode and decode.
    const auto crossedBytes = crossed->protoBuffer();
    if (!crossedBytes) std::abort();
    MessageInfo again(*desc);
    fuzz_support::decodeOwnEncoding(*crossedBytes, 0, again);
  }
  return 0;
}
