// libFuzzer target: any bytes go through the photo checks and decoders (the JPEG, PNG and
// WebP header checks, the EXIF orientation reader, the decoders and the thumbnail). Bytes
// are refused with a reason or decode into a picture within the caps whose format is the
// one their leading bytes announce and whose thumbnail is a 64x64 PNG. A crash, leak, hang
// or sanitizer report is a failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/photos/Photos.h"
#include "tests/support/ImageFixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const auto sniffed = photos::sniffFormat(bytes);
  photos::ImageError error;
  error.detail.clear();
  auto image = photos::decodeImage(bytes, &error);
  if (!image) {
    if (error.detail.empty()) std::abort();
    return 0;
  }
  if (!sniffed || *sniffed != image->format) std::abort();
  if (image->width == 0 || image->height == 0 || image->width > photos::kMaximumSide ||
      image->height > photos::kMaximumSide || uint64_t{image->width} * image->height > photos::kMaximumPixels)
    std::abort();
  uint32_t width = 0, height = 0;
  if (testsupport::readPngPixels(image->thumbnailPng, &width, &height).empty() || width != photos::kThumbnailSide ||
      height != photos::kThumbnailSide)
    std::abort();
  return 0;
}
