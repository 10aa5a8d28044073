#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analytics/proto/ConsoleLines.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/MessageDesc.h"
#include "analytics/proto/MessageInfo.h"

namespace analytics {

// The memory one decode may take (kDecodeMemoryPerInputByte per input byte plus
// kDecodeMemoryAllowance), shared by every level of that decode. Each message, item list
// and string is charged when it is made, with a heap block's bookkeeping, so that the
// figure follows what the allocator hands out. The costs are public so that a reader
// that checks bytes without decoding them can tell what a decode of them would charge.
class DecodeBudget {
 public:
  explicit DecodeBudget(size_t inputLength) : limit_(limitFor(inputLength)), inputLength_(inputLength) {}

  // What a decode of `inputLength` bytes may charge in all (saturating).
  static size_t limitFor(size_t inputLength) {
    return inputLength > (SIZE_MAX - kDecodeMemoryAllowance) / kDecodeMemoryPerInputByte
               ? SIZE_MAX
               : inputLength * kDecodeMemoryPerInputByte + kDecodeMemoryAllowance;
  }

  // Charges `bytes`; past the limit prints why (once per decode) and answers false.
  bool take(size_t bytes, const char* messageName) {
    if (bytes <= limit_ - used_) {
      used_ += bytes;
      return true;
    }
    if (!exceeded_) {
      exceeded_ = true;
      printRuntimeLine(std::string("<ERROR> ") + messageName + " decoder failed: Needs more than " +
                       std::to_string(limit_) + " bytes of memory for " + std::to_string(inputLength_) +
                       " bytes of input");
    }
    return false;
  }

  static size_t messageCost(const MessageDesc& desc) {
    return sizeof(MessageInfo) + desc.slots.size() * sizeof(Slot) + 2 * kBlockOverhead;
  }
  static size_t itemsCost(size_t count) { return count * sizeof(Item) + kBlockOverhead; }
  // Short strings live inside their cell.
  static size_t stringCost(size_t length) { return length <= kShortString ? 0 : length + 1 + kBlockOverhead; }

 private:
  static constexpr size_t kBlockOverhead = 16;
  static constexpr size_t kShortString = 15;
  size_t limit_;
  size_t used_ = 0;
  size_t inputLength_;
  bool exceeded_ = false;
};

}  // namespace analytics
