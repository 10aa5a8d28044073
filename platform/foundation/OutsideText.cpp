#include "platform/foundation/OutsideText.h"

namespace foundation {

std::string withoutControlCharacters(std::string_view text, LineBreaks lineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7f;
    const bool lineBreak = c == '\t' || c == '\n' || c == '\r';
    if (!control || (lineBreak && lineBreaks == LineBreaks::Keep)) out.push_back(c);
  }
  return out;
}

}  // namespace foundation
