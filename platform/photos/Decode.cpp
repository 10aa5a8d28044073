// JPEG, PNG and WebP checked and decoded straight into the thumbnail's bins.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/photos/Photos.h"

namespace photos {

namespace {

constexpr uint32_t kSide = kThumbnailSide;

// Sums of RGBA per thumbnail pixel: each source pixel goes to the bin its position falls
// in, so every bin averages the area of the picture it covers.
struct Bins {
  // Must be set before the first addRow, since span divides by them; sizeAllowed refuses zero
  // sides before any bins are filled.
  uint32_t width = 0, height = 0;  // the size of the picture fed in
  // Per bin, the running sum of each of the four channels; doubles keep large sums exact.
  std::array<std::array<double, 4>, kSide * kSide> sum{};
  std::array<uint32_t, kSide * kSide> count{};

  // `rgba` must hold `width` RGBA pixels of row `y` (< height). Each pixel is added to every bin
  // of its span on both axes, so when the picture is smaller than the thumbnail, one source pixel
  // fills a whole block of bins.
  void addRow(uint32_t y, const uint8_t* rgba) {
    auto [y0, y1] = span(y, height);
    for (uint32_t x = 0; x < width; ++x) {
      auto [x0, x1] = span(x, width);
      for (uint32_t by = y0; by <= y1; ++by) {
        for (uint32_t bx = x0; bx <= x1; ++bx) {
          size_t i = by * kSide + bx;
          for (int c = 0; c < 4; ++c) sum[i][c] += rgba[x * 4 + c];
          ++count[i];
        }
      }
    }
  }
  // The bins source position `p` of `n` covers: one when the picture is larger than the
  // thumbnail, several when it is smaller.
  static std::pair<uint32_t, uint32_t> span(uint32_t p, uint32_t n) {
    // Example with n = 32: p = 3 gives lo 6 and next 8, so bins 6-7. With n = 128, p = 5 gives lo
    // and next both 2, so bin 2 alone. With n = 48, p = 0 gives next 1, which is not above lo + 1,
    // so bin 0 alone.
    auto lo = static_cast<uint32_t>(uint64_t{p} * kSide / n);
    auto next = static_cast<uint32_t>(uint64_t{p + 1} * kSide / n);
    return {lo, next > lo + 1 ? next - 1 : lo};
  }
};

// Where the thumbnail pixel (x, y) of the shown picture comes from in the stored one, for
// EXIF orientations 1-8.
std::pair<uint32_t, uint32_t> sourceBin(int orientation, uint32_t x, uint32_t y) {
  // The orientation is applied by choosing which stored bin to read, so the bins are never
  // rotated; for example, with orientation 6 the thumbnail pixel (0, 0) reads the stored bin (0,
  // 63).
  const uint32_t m = kSide - 1;
  switch (orientation) {
    case 2: return {m - x, y};
    case 3: return {m - x, m - y};
    case 4: return {x, m - y};
    case 5: return {y, x};
    case 6: return {y, m - x};
    case 7: return {m - y, m - x};
    case 8: return {m - y, x};
    default: return {x, y};
  }
}

// How much of the pixel (x, y) lies inside the square with rounded corners.
double coverage(uint32_t x, uint32_t y) {
  // The pixel centre is measured against the nearest point of the square shrunk by r, so only the
  // four corners lose coverage. Pixel (0, 0) has d = 6.36, so 5.5 - 6.36 clamps to 0. Pixel (1, 1)
  // has d = 4.95, giving 0.55. Pixel (2, 2) has d = 3.54, so it clamps to 1. Any pixel away from
  // the corners has d = 0 and coverage 1.
  const double r = kThumbnailCornerRadius;
  double px = x + 0.5, py = y + 0.5;
  double cx = px < r ? r : (px > kSide - r ? kSide - r : px);
  double cy = py < r ? r : (py > kSide - r ? kSide - r : py);
  double d = std::hypot(px - cx, py - cy);
  return std::clamp(r + 0.5 - d, 0.0, 1.0);
}

// The libpng write callback appends each chunk to the vector that png_set_write_fn registered as
// the io pointer.
void writeToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A libpng error callback must not return. It stores the message in the string registered as the
// error pointer and longjmps back to the setjmp on png_jmpbuf.
void pngError(png_structp png, png_const_charp message) {
  auto* detail = static_cast<std::string*>(png_get_error_ptr(png));
  if (detail) *detail = message ? message : "png error";
  png_longjmp(png, 1);
}
// Warnings are dropped, so only errors stop a read or write.
void pngWarning(png_structp, png_const_charp) {}

// Averages every bin into 8-bit RGBA, applies the orientation and rounded corners, and writes a
// 64x64 PNG into memory. It returns nothing if libpng fails.
std::optional<std::vector<uint8_t>> encodeThumbnail(const Bins& bins, int orientation) {
  std::vector<uint8_t> pixels(size_t{kSide} * kSide * 4);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      auto [sx, sy] = sourceBin(orientation, x, y);
      size_t i = sy * kSide + sx;
      uint8_t* p = &pixels[(y * kSide + x) * 4];
      uint32_t n = bins.count[i];
      // A bin's average is rounded, so sums of 100 and 101 over 2 give 101; a bin that no pixel
      // reached stays fully transparent black.
      for (int c = 0; c < 4; ++c) p[c] = n ? static_cast<uint8_t>(std::lround(bins.sum[i][c] / n)) : 0;
      // Only alpha is scaled by coverage; the colour channels keep the averaged values.
      p[3] = static_cast<uint8_t>(std::lround(p[3] * coverage(x, y)));
    }
  }
  std::vector<uint8_t> out;
  std::string detail;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &detail, pngError, pngWarning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero when pngError jumps back, and the same cleanup also handles a null
  // info.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, writeToVector, nullptr);
  // 8-bit RGBA without interlacing, so each row is kSide * 4 bytes, exactly as `pixels` is laid
  // out.
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < kSide; ++y) png_write_row(png, &pixels[y * kSide * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Stores the failure when `error` is given and returns false, so callers can `return fail(...)`.
bool fail(ImageError* error, ImageFailure failure, std::string detail) {
  if (error) *error = {failure, std::move(detail)};
  return false;
}

bool sizeAllowed(uint64_t width, uint64_t height, ImageError* error) {
  if (width == 0 || height == 0) return fail(error, ImageFailure::NotAnImage, "empty picture");
  // Thanks to the short-circuit, the product is reached only with both sides at most 16384. For
  // example, 10000x6000 passes the side caps but is 60 million pixels, so it is TooLarge.
  if (width > kMaximumSide || height > kMaximumSide || width * height > kMaximumPixels)
    return fail(error, ImageFailure::TooLarge,
                "picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
  return true;
}

// --- EXIF orientation ------------------------------------------------------------------------

int exifOrientation(const uint8_t* data, size_t size) {
  // `data` is an APP1 payload: 6 bytes of "Exif" header plus the 8-byte TIFF header (byte order,
  // magic, first IFD offset) make the 14 minimum. Anything shorter or different yields the default
  // orientation 1.
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const uint8_t* t = data + 6;
  size_t n = size - 6;
  bool little = t[0] == 'I' && t[1] == 'I';
  if (!little && !(t[0] == 'M' && t[1] == 'M')) return 1;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 : uint32_t(t[at]) << 8 | uint32_t(t[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  // The offset of the first IFD is counted from the start of the TIFF header, as are all offsets
  // below.
  uint32_t ifd = u32(4);
  // The IFD's 2-byte entry count must lie inside the data.
  if (ifd > n || n - ifd < 2) return 1;
  uint32_t entries = u16(ifd);
  for (uint32_t e = 0; e < entries; ++e) {
    // Each IFD entry is 12 bytes: tag, type, count and a 4-byte value field. The arithmetic is
    // done in size_t so that a large entry count cannot wrap.
    size_t at = size_t{ifd} + 2 + size_t{e} * 12;
    if (at + 12 > n) break;
    // Tag 0x0112 is Orientation; its SHORT value sits in the first two bytes of the value field,
    // in the file's byte order.
    if (u16(at) == 0x0112) {
      uint32_t v = u16(at + 8);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

// --- JPEG ------------------------------------------------------------------------------------

struct JpegErrors {
  // mgr must remain the first member, because cinfo->err points at it and jpegErrorExit casts that
  // pointer back to JpegErrors.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which ends the process: it keeps the text for ImageError
// and jumps back into decodeJpeg.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Corrupt-data warnings (a truncated file among them) refuse the picture too.
void jpegWarning(j_common_ptr cinfo, int level) {
  // libjpeg sends warnings at level -1 and trace messages at 0 and above; only warnings are
  // escalated.
  if (level < 0) jpegErrorExit(cinfo);
}

// Kept in an object the caller owns rather than in locals of decodeJpeg, so that anything set
// after setjmp is still defined after the longjmp.
struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  Bins bins;
  std::vector<uint8_t> row;
  int orientation = 1;
  bool tooLarge = false;
};

bool decodeJpeg(const std::vector<uint8_t>& bytes, JpegState& s, ImageError* error) {
  // The error handlers must be in place before jpeg_create_decompress, so that its own failures
  // also land in the setjmp below.
  s.cinfo.err = jpeg_std_error(&s.errors.mgr);
  s.errors.mgr.error_exit = jpegErrorExit;
  s.errors.mgr.emit_message = jpegWarning;
  s.errors.message[0] = '\0';
  if (setjmp(s.errors.jump)) {
    jpeg_destroy_decompress(&s.cinfo);
    if (s.tooLarge) return false;
    return fail(error, ImageFailure::NotAnImage, std::string("jpeg: ") + s.errors.message);
  }
  jpeg_create_decompress(&s.cinfo);
  jpeg_mem_src(&s.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Keeps APP1 payloads of up to 0xFFFF bytes, so that the EXIF block is in marker_list once the
  // header has been read.
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
  (void)jpeg_read_header(&s.cinfo, TRUE);  // with in-memory data it fails only through jpegErrorExit
  // Only the header has been read at this point, so an oversized picture is refused before any
  // pixel buffer exists.
  if (!sizeAllowed(s.cinfo.image_width, s.cinfo.image_height, error)) {
    s.tooLarge = true;
    jpeg_destroy_decompress(&s.cinfo);
    return false;
  }
  for (auto* m = s.cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1) s.orientation = exifOrientation(m->data, m->data_length);
  // The library scales down by up to 8 while the result still fills every bin.
  unsigned denom = 8;
  while (denom > 1 && (s.cinfo.image_width / denom < kSide || s.cinfo.image_height / denom < kSide)) denom /= 2;
  // For 4000x3000 the loop keeps 8 (500x375 out); for 300x200 it stops at 2 (150x100); any side
  // under 128 brings it down to 1.
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = denom;
  // RGBA output (a libjpeg-turbo extension) gives 4 bytes per pixel with alpha 0xFF, the layout
  // addRow reads.
  s.cinfo.out_color_space = JCS_EXT_RGBA;
  (void)jpeg_start_decompress(&s.cinfo);  // the same: a failure jumps to the setjmp above
  // The bins are sized to the scaled output, not to image_width.
  s.bins.width = s.cinfo.output_width;
  s.bins.height = s.cinfo.output_height;
  s.row.resize(size_t{s.cinfo.output_width} * 4);
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPROW rows[1] = {s.row.data()};
    // Taken before the call, because jpeg_read_scanlines advances output_scanline.
    uint32_t y = s.cinfo.output_scanline;
    if (jpeg_read_scanlines(&s.cinfo, rows, 1) != 1) break;
    s.bins.addRow(y, s.row.data());
  }
  (void)jpeg_finish_decompress(&s.cinfo);  // the same: a failure jumps to the setjmp above
  jpeg_destroy_decompress(&s.cinfo);
  return true;
}

// --- PNG -------------------------------------------------------------------------------------

struct PngReader {
  // The read position in `bytes` for readFromVector; it never exceeds bytes->size().
  const std::vector<uint8_t>* bytes = nullptr;
  size_t at = 0;
};

void readFromVector(png_structp png, png_bytep data, png_size_t length) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  // Because `at` is at most the size, the subtraction cannot wrap. png_error goes to pngError and
  // longjmps, so the copy runs only when enough bytes remain.
  if (r->bytes->size() - r->at < length) png_error(png, "data ends early");
  std::memcpy(data, r->bytes->data() + r->at, length);
  r->at += length;
}

// Like JpegState, these fields live outside decodePng's locals so that they survive the longjmp.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReader reader;
  std::string detail;
  Bins bins;
  std::vector<uint8_t> rows;  // one row, or the whole picture when interlaced
  bool tooLarge = false;
};

bool decodePng(const std::vector<uint8_t>& bytes, PngState& s, ImageError* error) {
  // The size is checked from the header chunk itself, before libpng reads on.
  if (bytes.size() >= 24) {
    // Reads a big-endian word. After the 8-byte signature and the 4-byte chunk length, the first
    // chunk's type sits at 12, its width at 16 and its height at 20.
    auto be32 = [&](size_t at) {
      return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    // A zero side skips this pre-check and is left to libpng and to sizeAllowed below.
    if (std::memcmp(bytes.data() + 12, "IHDR", 4) == 0 && be32(16) != 0 && be32(20) != 0 &&
        !sizeAllowed(be32(16), be32(20), error))
      return false;
  }
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.detail, pngError, pngWarning);
  if (!s.png) return fail(error, ImageFailure::NotAnImage, "png: out of memory");
  s.info = png_create_info_struct(s.png);
  if (!s.info || setjmp(png_jmpbuf(s.png))) {
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    if (s.tooLarge) return false;
    return fail(error, ImageFailure::NotAnImage, "png: " + s.detail);
  }
  s.reader.bytes = &bytes;
  png_set_read_fn(s.png, &s.reader, readFromVector);
  png_read_info(s.png, s.info);
  // Checked again from libpng's view, because the pre-check is skipped for short data or a first
  // chunk that is not IHDR.
  uint32_t width = png_get_image_width(s.png, s.info), height = png_get_image_height(s.png, s.info);
  if (!sizeAllowed(width, height, error)) {
    s.tooLarge = true;
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    return false;
  }
  // Together these transforms turn every colour type and depth into 8-bit RGBA: palette and tRNS
  // expand to colour and alpha, 16-bit is cut to 8, gray becomes RGB, and a missing alpha is
  // filled with 0xFF.
  png_set_expand(s.png);
  png_set_strip_16(s.png);
  png_set_gray_to_rgb(s.png);
  png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
  // This returns 7 for Adam7 and 1 otherwise, and it must come before png_read_update_info.
  int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  s.bins.width = width;
  s.bins.height = height;
  // With 8-bit RGBA this is 4 bytes per pixel; for example, width 1000 gives 4000 bytes per row.
  size_t rowBytes = size_t{width} * 4;
  if (passes == 1) {
    s.rows.resize(rowBytes);
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(s.png, s.rows.data(), nullptr);
      s.bins.addRow(y, s.rows.data());
    }
  } else {
    // An interlaced picture fills its rows over several passes: it is kept whole (within
    // the pixel cap) and binned at the end.
    s.rows.resize(rowBytes * height);
    // For example, a 1000x1000 Adam7 picture needs a 4,000,000-byte buffer and 7000 row reads,
    // each pass adding its pixels into the same rows.
    for (int p = 0; p < passes; ++p)
      for (uint32_t y = 0; y < height; ++y) png_read_row(s.png, s.rows.data() + y * rowBytes, nullptr);
    for (uint32_t y = 0; y < height; ++y) s.bins.addRow(y, s.rows.data() + y * rowBytes);
  }
  // Reads the chunks after the image data through IEND, so a file that ends after its pixels is
  // refused too.
  png_read_end(s.png, nullptr);
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  return true;
}

// --- WebP ------------------------------------------------------------------------------------

const char* webpStatusText(VP8StatusCode status) {
  // Turns a libwebp status into text for ImageError's detail.
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "data ends early";
    default: return "unknown status";
  }
}

struct WebpState {
  WebPDecoderConfig config;
  Bins bins;
  std::vector<uint8_t> pixels;  // the picture as the library scaled it: at most 64x64 RGBA
};

bool decodeWebp(const std::vector<uint8_t>& bytes, WebpState& s, ImageError* error) {
  // WebPInitDecoderConfig fails only when the header and library versions differ.
  if (!WebPInitDecoderConfig(&s.config)) return fail(error, ImageFailure::NotAnImage, "webp: library version mismatch");
  // The header alone gives the size and the animation flag, before any pixel buffer.
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &s.config.input);
  if (status != VP8_STATUS_OK) {
    return fail(error, ImageFailure::NotAnImage, std::string("webp: ") + webpStatusText(status));
  }
  // Animation is known from the header, so an animated file is refused before anything is decoded.
  if (s.config.input.has_animation) return fail(error, ImageFailure::UnsupportedFormat, "animated webp");
  const auto width = static_cast<uint32_t>(s.config.input.width);
  const auto height = static_cast<uint32_t>(s.config.input.height);
  if (!sizeAllowed(width, height, error)) return false;
  // The library's rescaler averages areas, so it shrinks a large side straight to the
  // thumbnail's; a side already smaller is left for the bins to spread.
  const uint32_t outWidth = std::min(width, kSide), outHeight = std::min(height, kSide);
  auto& options = s.config.options;
  // For example, 1000x30 is scaled to 64x30 and the bins then spread its 30 rows over 64, while
  // 40x40 is decoded unscaled.
  options.use_scaling = outWidth != width || outHeight != height;
  options.scaled_width = static_cast<int>(outWidth);
  options.scaled_height = static_cast<int>(outHeight);
  s.pixels.resize(size_t{outWidth} * outHeight * 4);
  auto& output = s.config.output;
  output.colorspace = MODE_RGBA;
  // libwebp writes straight into s.pixels, whose size and stride match the output size.
  output.is_external_memory = 1;
  output.u.RGBA.rgba = s.pixels.data();
  output.u.RGBA.stride = static_cast<int>(outWidth * 4);
  output.u.RGBA.size = s.pixels.size();
  // The whole file is decoded: a stream that stops early or breaks is refused.
  status = WebPDecode(bytes.data(), bytes.size(), &s.config);
  // With external memory this leaves s.pixels untouched, so the pixels are still read below after
  // the status is checked.
  WebPFreeDecBuffer(&output);
  if (status != VP8_STATUS_OK) {
    return fail(error, ImageFailure::NotAnImage, std::string("webp: ") + webpStatusText(status));
  }
  // The bins take the scaled size; decodeImage reports input.width and input.height instead.
  s.bins.width = outWidth;
  s.bins.height = outHeight;
  for (uint32_t y = 0; y < outHeight; ++y) s.bins.addRow(y, &s.pixels[size_t{y} * outWidth * 4]);
  return true;
}

// False when `bytes` is too short to hold the prefix at `at`.
bool startsWith(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> prefix, size_t at = 0) {
  if (bytes.size() < at + prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Known image formats that are refused as unsupported rather than "not an image".
bool otherImageFormat(const std::vector<uint8_t>& b) {
  // Signatures of GIF, ISO media files (the "ftyp" box at offset 4, as in HEIC), little- and
  // big-endian TIFF, BMP, SVG and XML.
  return startsWith(b, {'G', 'I', 'F', '8'}) || startsWith(b, {'f', 't', 'y', 'p'}, 4) || startsWith(b, {'I', 'I', 42, 0}) || startsWith(b, {'M', 'M', 0, 42}) ||
         startsWith(b, {'B', 'M'}) || startsWith(b, {'<', 's', 'v', 'g'}) || startsWith(b, {'<', '?', 'x', 'm', 'l'});
}

}  // namespace

std::optional<ImageFormat> sniffFormat(const std::vector<uint8_t>& bytes) {
  if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  if (startsWith(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return ImageFormat::Png;
  // Bytes 4-7, the RIFF size, are not checked here; the decoder judges the rest.
  if (startsWith(bytes, {'R', 'I', 'F', 'F'}) && startsWith(bytes, {'W', 'E', 'B', 'P'}, 8)) return ImageFormat::Webp;
  return std::nullopt;
}

const char* mediaType(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return "image/jpeg";
    case ImageFormat::Png: return "image/png";
    case ImageFormat::Webp: return "image/webp";
  }
  // Reached only for a value outside the enumerators.
  return "application/octet-stream";
}

const char* fileExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Png: return "png";
    case ImageFormat::Webp: return "webp";
  }
  return "bin";
}

std::optional<DecodedImage> decodeImage(const std::vector<uint8_t>& bytes, ImageError* error) {
  // The byte cap is checked before any sniffing or decoding.
  if (bytes.size() > kMaximumImageBytes) {
    (void)fail(error, ImageFailure::TooLarge, std::to_string(bytes.size()) + " bytes");  // fills *error only
    return std::nullopt;
  }
  auto format = sniffFormat(bytes);
  // Bytes of a known but undecoded format are UnsupportedFormat; anything else is NotAnImage.
  if (!format) {
    (void)fail(error, otherImageFormat(bytes) ? ImageFailure::UnsupportedFormat : ImageFailure::NotAnImage,
               "unknown leading bytes");  // fills *error only
    return std::nullopt;
  }
  DecodedImage out;
  out.format = *format;
  std::optional<std::vector<uint8_t>> thumbnail;
  if (*format == ImageFormat::Jpeg) {
    // The states go on the heap: Bins alone holds 4096 bins of four doubles plus their counts,
    // about 144 KiB.
    auto state = std::make_unique<JpegState>();
    if (!decodeJpeg(bytes, *state, error)) return std::nullopt;
    // The stored size, before EXIF orientation and before scale_denom; the bins used output_width
    // instead.
    out.width = state->cinfo.image_width;
    out.height = state->cinfo.image_height;
    // Only JPEG carries an orientation; PNG and WebP use 1.
    thumbnail = encodeThumbnail(state->bins, state->orientation);
  } else if (*format == ImageFormat::Png) {
    auto state = std::make_unique<PngState>();
    if (!decodePng(bytes, *state, error)) return std::nullopt;
    out.width = state->bins.width;
    out.height = state->bins.height;
    thumbnail = encodeThumbnail(state->bins, 1);
  } else {
    auto state = std::make_unique<WebpState>();
    if (!decodeWebp(bytes, *state, error)) return std::nullopt;
    out.width = static_cast<uint32_t>(state->config.input.width);
    out.height = static_cast<uint32_t>(state->config.input.height);
    thumbnail = encodeThumbnail(state->bins, 1);
  }
  if (!thumbnail) {
    (void)fail(error, ImageFailure::NotAnImage, "thumbnail could not be encoded");  // fills *error only
    return std::nullopt;
  }
  out.thumbnailPng = std::move(*thumbnail);
  return out;
}

std::shared_ptr<uikit::UIImage> imageWithData(const std::vector<uint8_t>& bytes, ImageError* error) {
  auto decoded = decodeImage(bytes, error);
  // decodeImage has already filled `error`.
  if (!decoded) return nullptr;
  return std::make_shared<uikit::UIImage>(uikit::UIImage::Data{bytes, mediaType(decoded->format), decoded->width,
                                                               decoded->height});
}

}  // namespace photos
