// Writes the photo fuzz target's seed corpus into the folder given as the argument: tiny
// pictures of each format: JPEGs with and without an EXIF orientation, PNGs of odd sizes,
// lossy and lossless WebP.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ImageFixtures.h"

namespace {

bool put(const std::filesystem::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes.size() > 0 && out.good();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: photo_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  bool ok = true;
  for (int orientation = 0; orientation <= 8; orientation += 2) {
    ok &= put(folder, "exif" + std::to_string(orientation) + ".jpg", testsupport::makeJpeg(9, 5, 200, 40, 40, orientation));
  }
  ok &= put(folder, "grey.jpg", testsupport::makeJpegRows(3, 70, 50, 6, [](uint32_t y, std::vector<uint8_t>& row) {
              for (auto& c : row) c = static_cast<uint8_t>(y * 3);
            }));
  ok &= put(folder, "rgba.png", testsupport::makePng(7, 3, [](uint32_t x, uint32_t y) { return 0x10203000u + x * 16 + y; }));
  ok &= put(folder, "pixel.png", testsupport::makePng(1, 1));
  ok &= put(folder, "lossy.webp", testsupport::makeWebp(6, 4, 10, 200, 10));
  ok &= put(folder, "lossless.webp", testsupport::makeWebp(5, 3, 0, 0, 250, true));
  return ok ? 0 : 1;
}
