#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace analytics {

// "k=v" for each pair, in the given order, joined with "&"; keys and values are
// percent-encoded except for the unreserved characters A-Z a-z 0-9 "-" "." "_" "~", so a
// value holding "&", "=", "+", "/" or "?" reads back as itself. "" for no pairs.
std::string ziv_queryString(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string ziv_queryString(const std::map<std::string, std::string>& dictionary);

// The pairs of a query: split at "&" (empty pieces skipped), each piece at its first "="
// (no "=": the whole piece is the key and the value is ""), both sides unescaped with
// ziv_stringByUnescapingFromURLArgument (a malformed side reads ""). When a key repeats,
// its first occurrence wins.
std::map<std::string, std::string> ziv_dictionaryWithHttpArgumentsString(std::string_view query);

// "+" read as a space, then percent-decoding; nothing when a "%" is not followed by two
// hexadecimal digits or the decoded bytes are not UTF-8.
[[nodiscard]] std::optional<std::string> ziv_stringByUnescapingFromURLArgument(std::string_view argument);

// Percent-encodes all but the unreserved characters (as ziv_queryString does).
std::string ziv_percentEncodeUnreserved(std::string_view text);

}  // namespace analytics
