/*
 * Implements the UTF-8 text helpers. Case folding is forwarded to foundation, lowercasing uses
 * ICU's locale-free case map, and wildcard matching works over code points. likeMatch decodes both
 * the text and the pattern into UTF-32, folding both first when case-insensitive, so that '?'
 * consumes one code point rather than one byte.
 */
#include "platform/coredata/StringMatching.h"

#include "platform/foundation/CaseFolding.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <vector>

namespace coredata {

namespace {

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT yields a negative value for an ill-formed sequence. It is replaced by U+FFFD, so a
    // bad byte still counts as one character.
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace

std::string foldCase(std::string_view text) { return foundation::foldCase(text); }

std::string lowercase(std::string_view text) {
  if (text.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return std::string(text);
  // The first guess is 3 output bytes per input byte plus 4. On overflow ICU reports the needed
  // length n, and the second pass gets n + 1 bytes.
  std::string out(text.size() * 3 + 4, '\0');
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n) + 1, '\0');
    n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                             static_cast<int32_t>(text.size()), &status);
  }
  ucasemap_close(map);
  // On any ICU failure the input is returned unchanged.
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(n));
  return out;
}

bool likeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  std::u32string t = caseInsensitive ? decode(foldCase(text)) : decode(text);
  std::u32string p = caseInsensitive ? decode(foldCase(pattern)) : decode(pattern);
  // Classic wildcard matching with back-tracking to the last '*'.
  size_t ti = 0, pi = 0, star = std::u32string::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
      ++ti;
      ++pi;
    } else if (pi < p.size() && p[pi] == U'*') {
      // Records the star and the text position it started at. On a later mismatch the star absorbs
      // one more character and matching resumes after it. For example, "a*c" against "abbc"
      // retries at b, b and then matches c.
      star = pi++;
      mark = ti;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

}  // namespace coredata
