/*
 * Keeps one process-wide RandomSource behind a mutex and implements the kernel-backed and seeded
 * sources, plus the platform-style calls over whichever source is current. current() hands out a
 * shared_ptr copy, so a source that setCurrent replaces stays alive for callers that already hold
 * it. Both uniform() methods redraw values that would bias the remainder.
 */
#include "platform/security/RandomSource.h"

#include <sys/random.h>

#include <cerrno>
#include <limits>

namespace security {

namespace {

std::mutex gCurrentMutex;

std::shared_ptr<RandomSource>& currentSlot() {
  static std::shared_ptr<RandomSource> source = std::make_shared<SystemRandomSource>();
  return source;
}

}  // namespace

std::shared_ptr<RandomSource> RandomSource::current() {
  std::lock_guard lock(gCurrentMutex);
  return currentSlot();
}

void RandomSource::setCurrent(std::shared_ptr<RandomSource> source) {
  std::lock_guard lock(gCurrentMutex);
  // A null source is replaced by a fresh system source, so the slot is never empty.
  currentSlot() = source ? std::move(source) : std::make_shared<SystemRandomSource>();
}

bool SystemRandomSource::fillBytes(std::span<uint8_t> bytes) {
  size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked for, so each pass continues from `filled`.
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      // Other errors return false and leave errno as getrandom set it.
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

uint32_t SystemRandomSource::uniform(uint32_t upperBound) {
  if (upperBound < 2) return 0;
  // Draws below `threshold` would make the low residues more likely: redraw them.
  uint32_t threshold = (0u - upperBound) % upperBound;
  for (;;) {
    uint32_t draw = 0;
    // A failed fill yields 0, which callers cannot tell from a real draw.
    if (!fillBytes(std::span(reinterpret_cast<uint8_t*>(&draw), sizeof draw))) return 0;
    if (draw >= threshold) return draw % upperBound;
  }
}

bool SeededRandomSource::fillBytes(std::span<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Each 64-bit word gives 8 bytes, low byte first; the unused bytes of the last word are dropped,
  // so 10 bytes use 2 words.
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t word = engine_();
    for (size_t j = 0; j < 8 && i + j < bytes.size(); ++j) {
      bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
  }
  return true;
}

uint32_t SeededRandomSource::uniform(uint32_t upperBound) {
  if (upperBound < 2) return 0;
  std::lock_guard lock(mutex_);
  // Rejection as above, so the sequence does not depend on the standard library's
  // distribution algorithms.
  uint64_t limit =
      std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % upperBound;
  for (;;) {
    uint64_t draw = engine_();
    if (draw < limit) return static_cast<uint32_t>(draw % upperBound);
  }
}

OSStatus SecRandomCopyBytes(size_t count, uint8_t* bytes) {
  // A zero count succeeds even with a null pointer.
  if (count == 0) return errSecSuccess;
  if (!bytes) return errSecParam;
  return RandomSource::current()->fillBytes(std::span(bytes, count)) ? errSecSuccess
                                                                     : errSecAllocate;
}

uint32_t randomUniform(uint32_t upperBound) { return RandomSource::current()->uniform(upperBound); }

}  // namespace security
