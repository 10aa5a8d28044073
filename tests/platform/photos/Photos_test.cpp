/*
 * Tests image intake through three paths: decodeImage sniffs JPEG, PNG or WebP bytes and gives
 * back the format, the size and a square PNG thumbnail with transparent rounded corners, or an
 * ImageFailure with a detail text. imageWithData runs the same check and wraps the accepted bytes
 * in an image, and saveToPictures writes copies under an app home. The pictures are built in
 * memory by the fixture helpers. A thumbnail is read back to raw RGBA with readPngPixels, four
 * bytes per pixel in rows of 64, so pixel (x, y) sits at (y * 64 + x) * 4.
 */
#include "platform/photos/Photos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <webp/mux.h>

#include <fstream>
#include <iterator>

#include "tests/support/ImageFixtures.h"

namespace photos {
namespace {

using testsupport::makeJpeg;
using testsupport::makePng;
using testsupport::makeWebp;
using testsupport::readPngPixels;

// A lossless WebP whose header claims 16384x16384 pixels while its data is that of 8x8:
// only a check of the header before decoding refuses it as too large.
std::vector<uint8_t> webpClaimingHugeSize() {
  // Only the lossless form has the VP8L chunk whose packed size word is patched below, so the
  // pixel data stays that of 8x8.
  auto bytes = makeWebp(8, 8, 1, 2, 3, true);
  // "RIFF" size "WEBP" "VP8L" size, the signature byte 0x2F, then 14 bits each of width-1
  // and height-1, little-endian.
  if (bytes.size() < 25 || bytes[20] != 0x2F) return {};
  // The four bytes after the signature are read as one little-endian word, so both 14-bit fields
  // can be rewritten in place.
  uint32_t bits = uint32_t(bytes[21]) | uint32_t(bytes[22]) << 8 | uint32_t(bytes[23]) << 16 | uint32_t(bytes[24]) << 24;
  // The mask keeps the top four bits, which hold the remaining header flags. 16383 in each 14-bit
  // field is width-1 and height-1, so the header reads 16384 by 16384.
  bits = (bits & 0xF0000000u) | 16383u | 16383u << 14;
  // The word is written back low byte first, matching the little-endian read.
  for (int i = 0; i < 4; ++i) bytes[21 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

// Two frames of 16x16 put together by libwebp's animation encoder.
std::vector<uint8_t> makeAnimatedWebp() {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) return {};
  // Each frame fills the whole 16x16 canvas.
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(16, 16, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  int timestamp = 0;
  // The colours are given as RGBA, and the two differ so that the encoder keeps two frames.
  for (uint32_t colour : {0xFF0000FFu, 0x00FF00FFu}) {
    WebPPicture frame;
    WebPPictureInit(&frame);
    frame.use_argb = 1;
    frame.width = frame.height = 16;
    WebPPictureAlloc(&frame);
    // libwebp wants ARGB here. Shifting right by 8 drops the RGBA alpha byte and moves red, green
    // and blue into the low 24 bits, then alpha is set opaque: 0xFF0000FF becomes 0xFFFF0000.
    for (int i = 0; i < 16 * 16; ++i) frame.argb[i] = (colour >> 8) | 0xFF000000u;
    // Timestamps step by 100 so each frame gets a duration.
    WebPAnimEncoderAdd(encoder, &frame, timestamp, &config);
    WebPPictureFree(&frame);
    timestamp += 100;
  }
  // A null frame at the end timestamp closes the last frame's duration before assembling.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  WebPAnimEncoderDelete(encoder);
  // The bytes are copied out before WebPDataClear releases the assembled buffer.
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return bytes;
}

// The large cases are decoded scaled, yet the reported width and height must still be the full
// source size.
TEST(DecodeImage, TakesJpegPngAndWebpWithTheirSizes) {
  struct Case { const char* what; std::vector<uint8_t> bytes; ImageFormat format; uint32_t w, h; };
  const Case cases[] = {
      {"jpeg", makeJpeg(40, 30, 200, 10, 10), ImageFormat::Jpeg, 40, 30},
      {"large jpeg, decoded scaled", makeJpeg(1200, 700, 10, 200, 10), ImageFormat::Jpeg, 1200, 700},
      {"png", makePng(3, 5), ImageFormat::Png, 3, 5},
      {"one pixel", makePng(1, 1), ImageFormat::Png, 1, 1},
      {"webp", makeWebp(40, 30, 200, 10, 10), ImageFormat::Webp, 40, 30},
      {"large webp, decoded scaled", makeWebp(1200, 700, 10, 200, 10), ImageFormat::Webp, 1200, 700},
      {"narrow webp, scaled along one side", makeWebp(3, 500, 10, 10, 200), ImageFormat::Webp, 3, 500},
      {"lossless webp", makeWebp(5, 3, 0, 0, 0, true), ImageFormat::Webp, 5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageError error;
    auto image = decodeImage(c.bytes, &error);
    ASSERT_TRUE(image) << error.detail;
    EXPECT_EQ(image->format, c.format);
    EXPECT_EQ(image->width, c.w);
    EXPECT_EQ(image->height, c.h);
    uint32_t tw = 0, th = 0;
    // The thumbnail is a kThumbnailSide square for every source shape, from 1x1 to the narrow
    // 3x500 WebP.
    EXPECT_FALSE(readPngPixels(image->thumbnailPng, &tw, &th).empty());
    EXPECT_EQ(tw, kThumbnailSide);
    EXPECT_EQ(th, kThumbnailSide);
  }
}

TEST(DecodeImage, RefusesWhatIsNotACompleteSupportedPictureOfAllowedSize) {
  auto jpeg = makeJpeg(64, 64, 1, 2, 3);
  auto png = makePng(20, 20);
  // A GIF signature with a minimal header is recognised as a picture but not taken, hence
  // UnsupportedFormat rather than NotAnImage.
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  auto corruptPng = png;
  // Flipping a byte in the middle damages the data while the signature still reads as PNG.
  corruptPng[corruptPng.size() / 2] ^= 0xFF;
  auto webp = makeWebp(64, 64, 1, 2, 3);
  // A RIFF header of form WEBP with no chunk after it.
  std::vector<uint8_t> riffWithoutPicture = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'};
  struct Case { const char* what; std::vector<uint8_t> bytes; ImageFailure failure; };
  // The true argument to makePng builds the header alone. So 10000 x 5001 = 50,010,000 pixels,
  // just over the limit with each side under 16384, is refused from the header. The all-0xFF
  // buffer of kMaximumImageBytes + 1 expects TooLarge, not NotAnImage, so the byte limit is
  // checked before the content is sniffed.
  const Case cases[] = {
      {"empty", {}, ImageFailure::NotAnImage},
      {"text", text, ImageFailure::NotAnImage},
      {"gif", gif, ImageFailure::UnsupportedFormat},
      {"truncated jpeg", {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)}, ImageFailure::NotAnImage},
      {"truncated png", {png.begin(), png.end() - 20}, ImageFailure::NotAnImage},
      {"corrupt png", corruptPng, ImageFailure::NotAnImage},
      {"png header alone", makePng(8, 8, [](uint32_t, uint32_t) { return 0u; }, true), ImageFailure::NotAnImage},
      {"truncated webp", {webp.begin(), webp.begin() + static_cast<std::ptrdiff_t>(webp.size() / 2)}, ImageFailure::NotAnImage},
      {"webp missing its last byte", {webp.begin(), webp.end() - 1}, ImageFailure::NotAnImage},
      {"riff webp without a picture", riffWithoutPicture, ImageFailure::NotAnImage},
      {"animated webp", makeAnimatedWebp(), ImageFailure::UnsupportedFormat},
      {"webp header claiming 16384x16384", webpClaimingHugeSize(), ImageFailure::TooLarge},
      {"side over 16384", makePng(16385, 1), ImageFailure::TooLarge},
      {"over 50 million pixels", makePng(10000, 5001, [](uint32_t, uint32_t) { return 0u; }, true), ImageFailure::TooLarge},
      {"over 20 MiB", std::vector<uint8_t>(kMaximumImageBytes + 1, 0xFF), ImageFailure::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageError error;
    EXPECT_FALSE(decodeImage(c.bytes, &error));
    // The detail text is printed when the failure kind differs.
    EXPECT_EQ(error.failure, c.failure) << error.detail;
  }
}

TEST(DecodeImage, ThumbnailScalesTheWholePictureAndRoundsItsCorners) {
  // Left half red, right half blue: no crop keeps both halves side by side.
  auto bytes = makePng(300, 100, [](uint32_t x, uint32_t) { return x < 150 ? 0xFF0000FFu : 0x0000FFFFu; });
  auto image = decodeImage(bytes);
  ASSERT_TRUE(image);
  uint32_t w = 0, h = 0;
  auto px = readPngPixels(image->thumbnailPng, &w, &h);
  ASSERT_EQ(px.size(), size_t{64} * 64 * 4);
  // Returns a pointer to the four RGBA bytes of pixel (x, y).
  auto at = [&](uint32_t x, uint32_t y) { return &px[(y * 64 + x) * 4]; };
  // x = 10 lies in the scaled left half and x = 53 in the right half, so both colours of the
  // 300x100 source reach the thumbnail.
  EXPECT_EQ(at(10, 32)[0], 255);
  EXPECT_EQ(at(10, 32)[2], 0);
  EXPECT_EQ(at(53, 32)[0], 0);
  EXPECT_EQ(at(53, 32)[2], 255);
  EXPECT_EQ(at(0, 0)[3], 0);    // corner transparent
  EXPECT_EQ(at(63, 63)[3], 0);
  EXPECT_EQ(at(32, 0)[3], 255);  // edge middle opaque
}

TEST(DecodeImage, WebpThumbnailKeepsTheColourAndRoundsItsCorners) {
  for (bool lossless : {false, true}) {
    SCOPED_TRACE(lossless ? "lossless" : "lossy");
    // A 900x300 picture of colour 220,120,20, checked in both WebP encodings.
    auto image = decodeImage(makeWebp(900, 300, 220, 120, 20, lossless));
    ASSERT_TRUE(image);
    uint32_t w = 0, h = 0;
    auto px = readPngPixels(image->thumbnailPng, &w, &h);
    ASSERT_EQ(px.size(), size_t{64} * 64 * 4);
    const uint8_t* centre = &px[(32 * 64 + 32) * 4];
    // A tolerance of 6 allows for lossy encoding and scaling drift in each channel.
    EXPECT_NEAR(centre[0], 220, 6);
    EXPECT_NEAR(centre[1], 120, 6);
    EXPECT_NEAR(centre[2], 20, 6);
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(px[3], 0);  // corner transparent
    EXPECT_EQ(px[(63 * 64 + 63) * 4 + 3], 0);
  }
}

TEST(DecodeImage, ThumbnailFollowsTheJpegsOrientation) {
  // A wide picture turned a quarter (orientation 6) shows tall; with a uniform colour the
  // check is that every orientation decodes and keeps the corners clear.
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    // The sixth argument is the orientation tag; the picture is 80x40 and all blue.
    auto image = decodeImage(makeJpeg(80, 40, 0, 0, 250, o));
    ASSERT_TRUE(image);
    uint32_t w = 0, h = 0;
    auto px = readPngPixels(image->thumbnailPng, &w, &h);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[3], 0);
    // The centre's blue channel stays strong for every orientation.
    EXPECT_GT(px[(32 * 64 + 32) * 4 + 2], 200);
  }
}

TEST(ImageWithData, CarriesTheCheckedBytesAndNothingElse) {
  auto bytes = makePng(7, 9);
  auto image = imageWithData(bytes);
  ASSERT_TRUE(image && image->data());
  EXPECT_EQ(image->data()->bytes, bytes);
  EXPECT_EQ(image->data()->mediaType, "image/png");
  EXPECT_EQ(image->data()->width, 7u);
  EXPECT_EQ(image->data()->height, 9u);
  // An image made from data carries no name.
  EXPECT_EQ(image->name(), "");
  ImageError error;
  EXPECT_FALSE(imageWithData({'x'}, &error));
  EXPECT_EQ(error.failure, ImageFailure::NotAnImage);
  // An image loaded by name carries no data.
  EXPECT_FALSE(uikit::UIImage::imageNamed("icon_film.png")->data());
  auto webp = imageWithData(makeWebp(6, 4, 9, 9, 9));
  ASSERT_TRUE(webp && webp->data());
  EXPECT_EQ(webp->data()->mediaType, "image/webp");
  EXPECT_EQ(fileExtension(ImageFormat::Webp), std::string("webp"));
}

TEST(SaveToPictures, WritesPrivateNumberedCopiesWithoutOverwriting) {
  // The root is removed first, so the directory count at the end sees only this test's files.
  auto root = std::filesystem::path(::testing::TempDir()) / "photos_home";
  std::filesystem::remove_all(root);
  foundation::AppHome home(root);
  std::vector<uint8_t> bytes = {1, 2, 3};
  std::string error;
  // The same bytes saved twice must get distinct names, and the format picks the extension: Jpeg
  // gives .jpg.
  auto first = saveToPictures(home, bytes, ImageFormat::Jpeg, &error);
  auto second = saveToPictures(home, bytes, ImageFormat::Png, &error);
  ASSERT_TRUE(first) << error;
  ASSERT_TRUE(second) << error;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), root / "Pictures");
  EXPECT_EQ(first->filename().string().rfind("IMG_", 0), 0u);
  EXPECT_EQ(first->extension(), ".jpg");
  EXPECT_EQ(second->extension(), ".png");
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // The file is readable and writable by its owner alone, and the directory is open to its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root / "Pictures").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(*first, std::ios::binary);
  std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, bytes);
  // Exactly two entries remain, so the second save did not overwrite the first.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "Pictures"), {}), 2);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace photos
