#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <span>

#include "platform/security/SecStatus.h"

namespace security {

// Where the process's random numbers come from. Production reads the kernel's secure
// generator; tests install a seeded or scripted source so that every draw is known.
class RandomSource {
 public:
  virtual ~RandomSource() = default;

  // Fills `bytes`. False when no randomness could be had (errno then says why); the
  // bytes are unspecified then.
  [[nodiscard]] virtual bool fillBytes(std::span<uint8_t> bytes) = 0;

  // A number drawn uniformly from [0, upperBound); 0 when upperBound is 0 or 1.
  virtual uint32_t uniform(uint32_t upperBound) = 0;

  // The process's source. Thread-safe. A SystemRandomSource unless setCurrent installed
  // another.
  static std::shared_ptr<RandomSource> current();
  // Installs `source`; nullptr restores the system source.
  static void setCurrent(std::shared_ptr<RandomSource> source);
};

// The kernel's secure generator (getrandom). Thread-safe. uniform() rejects the draws
// that would bias the result, so every value is equally likely.
class SystemRandomSource final : public RandomSource {
 public:
  [[nodiscard]] bool fillBytes(std::span<uint8_t> bytes) override;
  uint32_t uniform(uint32_t upperBound) override;
};

// A deterministic, NOT secure source for tests: the same seed gives the same sequence of
// bytes and draws on every run and platform. Thread-safe.
class SeededRandomSource final : public RandomSource {
 public:
  explicit SeededRandomSource(uint64_t seed) : engine_(seed) {}
  [[nodiscard]] bool fillBytes(std::span<uint8_t> bytes) override;
  uint32_t uniform(uint32_t upperBound) override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// Installs a source for the lifetime of the object, then restores the previous one.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(std::shared_ptr<RandomSource> source)
      : previous_(RandomSource::current()) {
    RandomSource::setCurrent(std::move(source));
  }
  ~ScopedRandomSource() { RandomSource::setCurrent(previous_); }
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  std::shared_ptr<RandomSource> previous_;
};

// The platform's calls over the current source.
// Fills `count` bytes at `bytes`: errSecSuccess, or errSecAllocate (errno set) when the
// source failed.
[[nodiscard]] OSStatus SecRandomCopyBytes(size_t count, uint8_t* bytes);
// A number drawn uniformly from [0, upperBound); 0 for an upper bound below 2.
uint32_t randomUniform(uint32_t upperBound);

}  // namespace security
