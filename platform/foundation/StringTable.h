#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"
#include "platform/foundation/StringFormat.h"

namespace foundation {

// The user-visible texts of the application by key, read from a "Localizable.strings"
// file in the platform's format:
//
//   /* A comment */  // or a line comment
//   "KEY" = "Text with \"quotes\", \\ backslashes, \n new lines and \U00e9 escapes";
//
// Keys and values may also be bare words of letters, digits and _ . - $ : /, and an
// entry "KEY"; alone maps the key to itself. The file is UTF-8 (a byte-order mark is
// skipped) or UTF-16 with a byte-order mark. A key given twice keeps its last text.
// A table is immutable once built; lookups are thread-safe.
class StringTable {
 public:
  static constexpr const char* kErrorDomain = "StringTableErrorDomain";

  // The empty table: every key looks up as itself.
  StringTable() = default;
  explicit StringTable(std::map<std::string, std::string, std::less<>> entries) : entries_(std::move(entries)) {}

  // Parses the bytes of a strings file. On a syntax error answers nothing and, when
  // `error` is given, fills it (domain kErrorDomain, code 1, a message with the line).
  [[nodiscard]] static std::optional<StringTable> parse(std::string_view bytes, Error* error = nullptr);
  // Reads and parses the file at `path`. An unreadable file fills `error` with code 2.
  [[nodiscard]] static std::optional<StringTable> load(const std::string& path, Error* error = nullptr);

  // The text for `key`, or the key itself when the table has none.
  std::string lookup(std::string_view key) const;
  // The text for `key`, or nothing.
  std::optional<std::string> find(std::string_view key) const;
  size_t size() const { return entries_.size(); }

  // The application's table. Thread-safe. Loaded on first use from the main bundle's
  // "Localizable" "strings" resource; a missing or broken file gives the empty table
  // (and a broken one a line on standard error), so texts show as their keys.
  static std::shared_ptr<const StringTable> shared();
  // Installs `table` as the application's table (for tests); nullptr makes the next
  // shared() load it from the main bundle again.
  static void setShared(std::shared_ptr<const StringTable> table);

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

// StringTable::shared()->lookup(key): the platform's NSLocalizedString.
std::string localizedString(std::string_view key);

// stringWithFormat(localizedString(key), args).
std::string localizedStringWithFormat(std::string_view key, const std::vector<FormatArg>& args);

// The text of a count: the format of `key` with `count` as its one argument, where a count
// of one takes the singular form of the key, `key` + "_ONE", when the table has one
// ("%d members", "%d member"). The platform's plural rules, for the one language we ship.
std::string localizedCountString(std::string_view key, int64_t count);

}  // namespace foundation
