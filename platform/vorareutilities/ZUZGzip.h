#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/Error.h"

namespace vorare {

// The domain of the errors of the gzip functions; the code is zlib's result code (or
// kZUZGzipOutputTooLarge).
inline constexpr const char* kZUZGzipErrorDomain = "com.vorare.utilities.gzip";
inline constexpr int64_t kZUZGzipOutputTooLarge = -100;

// `data` as one gzip stream (zlib, best-speed level, window bits 31). No input gives an
// empty result without an error. nullopt with `*error` filled when zlib fails.
[[nodiscard]] std::optional<std::vector<uint8_t>> zuz_dataByGzippingData(std::span<const uint8_t> data,
                                                                         foundation::Error* error = nullptr);

// The bytes of one gzip (or zlib) stream (window bits 47 detect either header). No input
// gives an empty result without an error. nullopt with `*error` filled when the bytes are
// not such a stream, are cut short, or would inflate to more than `maxOutputSize` bytes
// (code kZUZGzipOutputTooLarge), so a small hostile input cannot fill the memory.
[[nodiscard]] std::optional<std::vector<uint8_t>> zuz_dataByInflatingGzippedData(std::span<const uint8_t> data,
                                                                                 size_t maxOutputSize,
                                                                                 foundation::Error* error = nullptr);

}  // namespace vorare
