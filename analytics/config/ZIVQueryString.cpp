/*
 * Builds and parses URL query strings. Encoding escapes every byte outside the unreserved set as
 * "%" and two uppercase hexadecimal digits, and joinPairs applies it to both sides of each pair,
 * whether the pairs come from a vector (kept in order) or a map (key order). Parsing splits the
 * query at "&" and unescapes each side with ziv_stringByUnescapingFromURLArgument. That function
 * turns "+" into a space, decodes "%XX", and rejects any result that is not valid UTF-8. No state
 * is shared between calls.
 */
#include "analytics/config/ZIVQueryString.h"

#include "analytics/config/ZIVUTF32.h"
#include "platform/foundation/Hex.h"

namespace analytics {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

template <typename Pairs>
std::string joinPairs(const Pairs& pairs) {
  std::string query;
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query += '&';
    query += ziv_percentEncodeUnreserved(key);
    query += '=';
    query += ziv_percentEncodeUnreserved(value);
  }
  return query;
}

}  // namespace

std::string ziv_percentEncodeUnreserved(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    // The byte is widened as unsigned so that bytes of 0x80 and above are tested and hex-encoded
    // as themselves. For example, the UTF-8 bytes 0xC3 0xA9 become "%C3%A9".
    const auto byte = static_cast<uint8_t>(c);
    if (isUnreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      foundation::appendHex(encoded, std::span(&byte, 1), foundation::HexCase::Upper);
    }
  }
  return encoded;
}

std::string ziv_queryString(const std::vector<std::pair<std::string, std::string>>& pairs) {
  return joinPairs(pairs);
}

std::string ziv_queryString(const std::map<std::string, std::string>& dictionary) {
  return joinPairs(dictionary);
}

std::map<std::string, std::string> ziv_dictionaryWithHttpArgumentsString(std::string_view query) {
  std::map<std::string, std::string> arguments;
  size_t start = 0;
  // The `<=` makes the piece after the last "&" visited too. For "a=1&", start reaches 4 == size,
  // an empty piece is skipped, and start becomes 5, which ends the loop. An empty query yields one
  // skipped empty piece and an empty map.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    size_t equals = piece.find('=');
    // With no "=", equals is npos and substr(0, npos) takes the whole piece as the key.
    std::string key = ziv_stringByUnescapingFromURLArgument(piece.substr(0, equals)).value_or("");
    std::string value;
    if (equals != std::string_view::npos) {
      value = ziv_stringByUnescapingFromURLArgument(piece.substr(equals + 1)).value_or("");
    }
    arguments.try_emplace(std::move(key), std::move(value));  // the first occurrence wins
  }
  return arguments;
}

std::optional<std::string> ziv_stringByUnescapingFromURLArgument(std::string_view argument) {
  std::string decoded;
  decoded.reserve(argument.size());
  for (size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%') {
      // This needs two characters after "%": for "%4" (size 2, i 0) 0 + 2 >= 2 returns nothing.
      if (i + 2 >= argument.size()) return std::nullopt;
      int high = foundation::hexDigitValue(argument[i + 1]);
      int low = foundation::hexDigitValue(argument[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For "%2B": 2 * 16 + 11 = 43, a literal "+". A raw "+" was already read as a space, so only
      // the escaped form yields a plus.
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += c;
    }
  }
  // UTF-8 is checked on the decoded bytes, so a lone "%C3" decodes but is then refused.
  if (!ziv_isValidUTF8(decoded)) return std::nullopt;
  return decoded;
}

}  // namespace analytics
