// libFuzzer target: the input is decoded as every message type (measurement and experiment). Whatever
// decodes must encode; the encoding must decode again (within its own budget, see
// FuzzSupport.h) and encode to the same bytes; a
// deep copy must encode the same; and every field must be readable through the by-slot
// accessors. Read as a bundle whose events stay bytes (SplitBundle), the input must read
// exactly when the whole decode reads it, and encode to the same bytes. A crash, leak,
// hang or sanitizer report is a failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageRegistry.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/SplitBundle.h"
#include "tests/fuzz/proto/FuzzSupport.h"

namespace {

using namespace analytics;

void readEveryField(const NanoMessageBase& message) {
  const MessageInfo& info = *message.messageInfo();
  for (int32_t slot = 0; slot < info.slotCount(); ++slot) {
    const SlotDesc& desc = info.slotDesc(slot);
    NanoHasField(&message, slot);
    if (isRepeatedField(desc.flags)) {
      NanoGetArray(&message, slot, desc.sub);
    } else if (desc.flags & kFieldString) {
      NanoGetString(&message, slot);
    } else if (desc.flags & kFieldMessage) {
      (void)NanoGetMessage(&message, slot, desc.sub);  // only the reading is under test
    } else if (desc.flags & (kFieldInt64 | kFieldUInt64)) {
      NanoGetInt64(&message, slot);
    } else if (desc.flags & kFieldBool) {
      NanoGetBool(&message, slot);
    } else if (desc.flags & kFieldDouble) {
      NanoGetDouble(&message, slot);
    } else if (desc.flags & (kFieldEnum | kFieldInt32 | kFieldUInt32)) {
      NanoGetInt32(&message, slot);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Failed decodes print their lines; keep the fuzzer's output readable.
  fuzz_support::quietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  for (const MessageDesc* desc : allMessageDescriptors()) {
    MessageInfo info(*desc);
    if (!decodeMessage(input, info)) continue;
    const auto encoded = encodeMessage(info);
    if (!encoded) std::abort();
    MessageInfo copy(info);
    if (encodeMessage(copy) != encoded) std::abort();
    MessageInfo again(*desc);
    if (fuzz_support::decodeOwnEncoding(*encoded, size, again) && encodeMessage(again) != encoded) std::abort();
    readEveryField(*desc->make(info));
  }
  const auto whole = ZIVPBMeasurementBundle::fromBuffer(input);
  const auto split = SplitBundle::fromBuffer(std::vector<uint8_t>(input.begin(), input.end()));
  if ((whole != nullptr) != split.has_value()) std::abort();
  if (whole) {
    std::vector<uint8_t> bytes;
    if (!split->appendEncoding(bytes) || bytes != whole->protoBuffer()) std::abort();
  }
  return 0;
}
