/*
 * Checks gzip packing and inflation. Inputs from empty to 300,000 bytes must round-trip, and
 * nonempty output must start with the two gzip magic bytes. A plain zlib stream must also inflate,
 * and garbage, a cut stream or an output over the caller's cap must fail in the gzip error domain
 * with the expected code.
 */
#include "platform/vorareutilities/ZUZGzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace vorare {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Pseudo-random bytes from a fixed seed, so every run packs the same input.
std::vector<uint8_t> sample(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (auto& byte : data) {
    x = x * 1103515245 + 12345;
    byte = static_cast<uint8_t>((x >> 16) % 7);  // compressible, not trivial
  }
  return data;
}

TEST(ZUZGzipTest, RoundTripsAtSeveralSizesAndWritesAGzipHeader) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{1000}, size_t{300000}}) {
    auto input = sample(size);
    foundation::Error error;
    auto packed = zuz_dataByGzippingData(input, &error);
    ASSERT_TRUE(packed) << error.localizedDescription;
    // Only nonempty inputs are held to the two-byte header check; the empty input is only
    // round-tripped.
    if (size > 0) {
      ASSERT_GE(packed->size(), 2u);
      EXPECT_EQ((*packed)[0], 0x1f);
      EXPECT_EQ((*packed)[1], 0x8b);
    }
    // The cap passed equals the input size, so each round trip also checks that an output exactly
    // at the cap is accepted.
    auto unpacked = zuz_dataByInflatingGzippedData(*packed, size, &error);
    ASSERT_TRUE(unpacked) << size << ": " << error.localizedDescription;
    EXPECT_EQ(*unpacked, input);
  }
}

TEST(ZUZGzipTest, InflatesAZlibStreamToo) {
  auto input = bytes("hello hello hello hello");
  uLongf size = compressBound(input.size());
  std::vector<uint8_t> zlibStream(size);
  // compress writes a zlib-wrapped stream, not gzip, so this checks that the inflater accepts both
  // framings.
  ASSERT_EQ(compress(zlibStream.data(), &size, input.data(), input.size()), Z_OK);
  zlibStream.resize(size);
  auto unpacked = zuz_dataByInflatingGzippedData(zlibStream, 1000);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(*unpacked, input);
}

TEST(ZUZGzipTest, RefusesGarbageTruncatedAndOversizeStreams) {
  auto packed = *zuz_dataByGzippingData(sample(100000));
  // Half of the packed bytes, so the stream ends before its final block and trailer.
  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    size_t cap;
    int64_t code;
  } cases[] = {
      {"garbage", bytes("this is not a gzip stream"), 1000, Z_DATA_ERROR},
      {"truncated", truncated, 200000, Z_DATA_ERROR},
      {"one byte over the cap", packed, 99999, kZUZGzipOutputTooLarge},
  };
  // The last case inflates to 100,000 bytes against a cap of 99,999, one byte over, and must fail
  // with the library's own too-large code rather than a zlib code.
  for (const auto& c : cases) {
    foundation::Error error;
    EXPECT_FALSE(zuz_dataByInflatingGzippedData(c.input, c.cap, &error)) << c.what;
    EXPECT_EQ(error.domain, kZUZGzipErrorDomain) << c.what;
    EXPECT_EQ(error.code, c.code) << c.what;
  }
  EXPECT_TRUE(zuz_dataByInflatingGzippedData(packed, 100000));  // exactly at the cap
}

}  // namespace
}  // namespace vorare
