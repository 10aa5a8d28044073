#pragma once

// Tiny pictures made in the test with the same libraries the app decodes with.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace testsupport {

// A `width` x `height` JPEG at `quality` whose RGB row y is written by `fillRow(y, row)`;
// with `orientation` 1-8 an EXIF segment carries it.
template <typename FillRow>
std::vector<uint8_t> makeJpegRows(uint32_t width, uint32_t height, int quality, int orientation, FillRow fillRow) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (orientation > 0) {
    // "Exif\0\0", a little-endian TIFF header and one IFD entry: orientation (0x0112), SHORT.
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                            1, 0, 0, 0, static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<uint8_t> row(size_t{width} * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    fillRow(cinfo.next_scanline, row);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// A `width` x `height` JPEG of one colour; with `orientation` 1-8 an EXIF segment carries it.
inline std::vector<uint8_t> makeJpeg(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b,
                                     int orientation = 0) {
  return makeJpegRows(width, height, 95, orientation, [&](uint32_t, std::vector<uint8_t>& row) {
    for (size_t x = 0; x < width; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
  });
}

// A `width` x `height` WebP of one colour, lossy (quality 90) or lossless.
inline std::vector<uint8_t> makeWebp(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b,
                                     bool lossless = false) {
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
  uint8_t* out = nullptr;
  const int w = static_cast<int>(width), h = static_cast<int>(height), stride = w * 3;
  size_t size = lossless ? WebPEncodeLosslessRGB(rgb.data(), w, h, stride, &out)
                         : WebPEncodeRGB(rgb.data(), w, h, stride, 90, &out);
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

inline void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A `width` x `height` RGBA PNG whose pixel (x, y) is `pixel(x, y)` (0xRRGGBBAA). With
// `headerOnly` the file stops after its header (a size claim without pixels).
template <class Pixel>
std::vector<uint8_t> makePng(uint32_t width, uint32_t height, Pixel pixel, bool headerOnly = false) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendPngBytes, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (!headerOnly) {
    std::vector<uint8_t> row(size_t{width} * 4);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t p = pixel(x, y);
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<uint8_t>(p >> (24 - 8 * c));
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

inline std::vector<uint8_t> makePng(uint32_t width, uint32_t height, uint32_t rgba = 0x3080C0FF) {
  return makePng(width, height, [rgba](uint32_t, uint32_t) { return rgba; });
}

// The RGBA pixels of a PNG (for reading thumbnails back); empty when it does not decode.
inline std::vector<uint8_t> readPngPixels(const std::vector<uint8_t>& bytes, uint32_t* width, uint32_t* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return pixels;
}

}  // namespace testsupport
