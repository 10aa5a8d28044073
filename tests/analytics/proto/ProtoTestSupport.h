#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Helpers of the protocol message tests: bytes written as text, the golden fixtures, and
// a look at the fields of an encoding.
namespace proto_test {

using Bytes = std::vector<uint8_t>;

// Bytes from text: hex pairs and "quoted ASCII" separated by blanks; '#' starts a
// comment that runs to the end of the line. The golden fixtures use the same form.
inline Bytes bytesFromText(std::string_view text) {
  Bytes out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '"') {
      const size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) throw std::invalid_argument("unterminated string");
      out.insert(out.end(), text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(end));
      i = end + 1;
    } else {
      if (i + 1 >= text.size()) throw std::invalid_argument("odd hex digit");
      out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

inline std::string hexOf(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The golden encoding of one message type, from tests/analytics/proto/golden/<name>.hex.
inline Bytes goldenBytes(const std::string& name) {
  std::ifstream file("tests/analytics/proto/golden/" + name + ".hex");
  if (!file) throw std::runtime_error("missing fixture " + name);
  std::stringstream text;
  text << file.rdbuf();
  return bytesFromText(text.str());
}

inline uint64_t readVarint(const Bytes& bytes, size_t& at) {
  uint64_t value = 0;
  for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
    const uint8_t b = bytes[at++];
    value |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return value;
  }
  throw std::invalid_argument("bad varint");
}

// The field numbers of an encoding's top-level fields, in wire order.
inline std::vector<uint32_t> topLevelTags(const Bytes& bytes) {
  std::vector<uint32_t> tags;
  size_t at = 0;
  while (at < bytes.size()) {
    const uint64_t key = readVarint(bytes, at);
    tags.push_back(static_cast<uint32_t>(key >> 3));
    switch (key & 7) {
      case 0: readVarint(bytes, at); break;
      case 1: at += 8; break;
      case 2: at += readVarint(bytes, at); break;
      case 5: at += 4; break;
      default: throw std::invalid_argument("bad wire type");
    }
  }
  return tags;
}

// Lines of a captured console text.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace proto_test
