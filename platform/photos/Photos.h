#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/uikit/UIImage.h"

namespace photos {

// The only formats taken in.
enum class ImageFormat { Jpeg, Png, Webp };

// Why bytes were refused.
enum class ImageFailure {
  NotAnImage,         // unknown, truncated or corrupt data
  UnsupportedFormat,  // a known image format not decoded here (GIF, HEIC, TIFF, ...), animated WebP
  TooLarge,           // over the byte, side or pixel caps
};

struct ImageError {
  ImageFailure failure = ImageFailure::NotAnImage;
  std::string detail;  // for logs; the user sees the failure only
};

// Caps checked before any pixel buffer: the upload's size, each side and the pixel count.
inline constexpr size_t kMaximumImageBytes = 20 * 1024 * 1024;
inline constexpr uint32_t kMaximumSide = 16384;
inline constexpr uint64_t kMaximumPixels = 50'000'000;
// The list thumbnail: square, corners rounded and transparent.
inline constexpr uint32_t kThumbnailSide = 64;
inline constexpr double kThumbnailCornerRadius = 5;

// An image that decoded completely: its format, its pixel size as stored, and its
// thumbnail (a 64x64 PNG of the whole picture scaled to that square, area-averaged, the
// JPEG's EXIF orientation applied, corners rounded with radius 5 px).
struct DecodedImage {
  ImageFormat format = ImageFormat::Jpeg;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> thumbnailPng;
};

// Checks and decodes `bytes` (all of them: data that stops or breaks anywhere is refused).
// Memory stays bounded: JPEG and WebP decode downscaled by their libraries, PNG row by row,
// into the thumbnail's bins. Nothing, and `error` (when given), on refusal.
[[nodiscard]] std::optional<DecodedImage> decodeImage(const std::vector<uint8_t>& bytes, ImageError* error = nullptr);

// `bytes` as an image that carries them (with media type and pixel size), when they
// decode; the only way photos become UIImages. Nothing, and `error`, otherwise.
[[nodiscard]] std::shared_ptr<uikit::UIImage> imageWithData(const std::vector<uint8_t>& bytes,
                                                            ImageError* error = nullptr);

// The format the leading bytes announce (JPEG, PNG or a RIFF WebP), without decoding.
[[nodiscard]] std::optional<ImageFormat> sniffFormat(const std::vector<uint8_t>& bytes);
// "image/jpeg", "image/png" or "image/webp"; "jpg", "png" or "webp".
const char* mediaType(ImageFormat format);
const char* fileExtension(ImageFormat format);

// The folder of the saved photos in `home` ("Pictures"), without touching the disk.
std::filesystem::path picturesFolder(const foundation::AppHome& home);

// Copies `bytes` into "Pictures/" of `home` (made 0700) as a new file, 0600,
// "IMG_<yyyyMMdd-HHmmss>-<n>.<ext>" with the local time and the first n not taken, written
// to a temporary file and linked into place without overwriting anything. The path
// written, or nothing and `error` (when given) on failure.
[[nodiscard]] std::optional<std::filesystem::path> saveToPictures(const foundation::AppHome& home,
                                                                  const std::vector<uint8_t>& bytes,
                                                                  ImageFormat format, std::string* error = nullptr);

}  // namespace photos
