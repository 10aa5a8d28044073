#pragma once

#include <cstdint>
#include <limits>

namespace foundation {

// One more than `count`, except at the largest 64-bit value, where the count stays. Meant
// for counters read back from files (launches, uses, sessions, retries): a damaged or
// hand-edited file may hold that value (a real such as 1e300 reads as it), and one more
// must neither overflow nor turn the count negative.
[[nodiscard]] constexpr int64_t saturatingIncrement(int64_t count) {
  return count == std::numeric_limits<int64_t>::max() ? count : count + 1;
}

}  // namespace foundation
