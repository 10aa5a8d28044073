/*
 * Copies the text one decoded UTF-8 sequence at a time and leaves out each sequence the rules
 * drop. A byte that starts no well-formed sequence is copied alone, and decoding resumes at the
 * next byte.
 */
#include "platform/foundation/OutsideText.h"

#include "platform/foundation/Utf8.h"

namespace foundation {
namespace {

bool isDirectionControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

std::string withoutControlCharacters(std::string_view text, LineBreaks lineBreaks) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const auto one = decodeUTF8At(text, at);
    if (!one) {
      out.push_back(text[at++]);  // not a character: no control either
      continue;
    }
    const char32_t c = one->codePoint;
    const bool lineBreak = c == '\t' || c == '\n' || c == '\r';
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    // With Keep, a newline stays, and so does U+202E, because direction controls are dropped only
    // under Drop.
    const bool dropped = control ? !(lineBreak && lineBreaks == LineBreaks::Keep)
                                 : lineBreaks == LineBreaks::Drop && isDirectionControl(c);
    if (!dropped) out.append(text.substr(at, one->length));
    at += one->length;
  }
  return out;
}

}  // namespace foundation
