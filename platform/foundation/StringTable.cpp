/*
 * Reads localization string tables. parse strips a UTF-8 byte-order mark or converts BOM-marked
 * UTF-16, then a Parser turns entries of the form `key = value;` or `key;` into a sorted map,
 * stopping at the first error with its line number. load reads a whole file and prefixes parse
 * errors with its path. A process-wide table is loaded lazily from the main bundle's
 * Localizable.strings under a mutex, falls back to an empty table when absent or unparsable, and
 * can be replaced with setShared; the localized helpers look keys up in it and fill the result
 * with stringWithFormat.
 */
#include "platform/foundation/StringTable.h"

#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/console/Console.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/Utf8.h"

namespace foundation {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// UTF-16 after its byte-order mark to UTF-8; unpaired surrogates and a trailing odd
// byte become replacement characters.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  // Reads the two bytes at i; callers keep i + 1 within the text.
  auto unit = [&](size_t i) -> char16_t {
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  };
  std::string out;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    // A high surrogate pairs only when a whole next unit exists; D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUTF8(out, u);
  }
  // A leftover odd byte becomes one replacement character.
  if (i < bytes.size()) appendUTF8(out, kReplacement);
  return out;
}

// Characters allowed in an unquoted key or value; '/' among them means a lone '/' starts a bare
// string.
bool isBareChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '$' || c == ':' || c == '/';
}

// A recursive-descent reader of the strings format over UTF-8 text.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Succeeds only when the text ends between entries; a repeated key keeps its last value.
  bool run(std::map<std::string, std::string, std::less<>>& entries) {
    while (true) {
      if (!skipSpaceAndComments()) return false;
      if (atEnd()) return true;
      std::string key;
      if (!readString(key)) return false;
      if (!skipSpaceAndComments()) return false;
      if (peek() == ';') {
        ++pos_;
        // A key with no value stands for itself.
        entries[key] = key;
        continue;
      }
      if (peek() != '=') return fail("expected '=' or ';' after a key");
      ++pos_;
      if (!skipSpaceAndComments()) return false;
      std::string value;
      if (!readString(value)) return false;
      if (!skipSpaceAndComments()) return false;
      if (peek() != ';') return fail("expected ';' after a value");
      ++pos_;
      entries[std::move(key)] = std::move(value);
    }
  }

  const std::string& message() const { return message_; }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  // Lines are counted from 1 by the newlines before the failing position; this is done only on
  // failure.
  bool fail(const std::string& what) {
    size_t line = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    message_ = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  bool skipSpaceAndComments() {
    while (!atEnd()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && peek(1) == '/') {
        size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (c == '/' && peek(1) == '*') {
        size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return fail("unterminated comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool readString(std::string& out) {
    if (peek() != '"') {
      size_t start = pos_;
      while (!atEnd() && isBareChar(peek())) ++pos_;
      // Fails when neither a quote nor any bare character starts the string.
      if (pos_ == start) return fail(atEnd() ? "unexpected end of text" : "expected a string");
      out.assign(text_.substr(start, pos_ - start));
      return true;
    }
    ++pos_;
    while (!atEnd()) {
      // Quoted text is copied byte for byte, newlines included; only a backslash is treated
      // specially.
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
      } else if (!readEscape(out)) {
        return false;
      }
    }
    return fail("unterminated string");
  }

  // After a backslash.
  bool readEscape(std::string& out) {
    if (atEnd()) return fail("unterminated string");
    char c = text_[pos_++];
    switch (c) {
      case 'n': out += '\n'; return true;
      case 't': out += '\t'; return true;
      case 'r': out += '\r'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'v': out += '\v'; return true;
      case 'a': out += '\a'; return true;
      case 'U':
      case 'u': {
        // 'U' and 'u' are the same escape, each taking up to four hex digits.
        char32_t code = readHex4();
        // A high surrogate followed by an escaped low one is one character.
        if (code >= 0xD800 && code <= 0xDBFF && peek() == '\\' && (peek(1) == 'U' || peek(1) == 'u')) {
          // If the next escape is not a low surrogate, the position returns to its backslash so it
          // is read again as its own escape and the high surrogate is written alone.
          size_t saved = pos_;
          pos_ += 2;
          char32_t low = readHex4();
          if (low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else {
            pos_ = saved;
          }
        }
        appendUTF8(out, code);
        return true;
      }
      default:
        // Up to three octal digits: "\101" gives 65, 'A'.
        if (c >= '0' && c <= '7') {
          char32_t code = static_cast<char32_t>(c - '0');
          for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i) code = code * 8 + (text_[pos_++] - '0');
          appendUTF8(out, code);
        } else {
          out += c;  // \" \\ \' and any other character stand for themselves
        }
        return true;
    }
  }

  // Up to four hex digits; none gives U+0000's stand-in, the replacement character.
  char32_t readHex4() {
    char32_t code = 0;
    int digits = 0;
    for (; digits < 4 && hexDigitValue(peek()) >= 0; ++digits) code = code * 16 + hexDigitValue(text_[pos_++]);
    return digits == 0 ? kReplacement : code;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string message_;
};

// Function-local statics are created on first use, so the shared table needs no setup order.
std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const StringTable>& sharedSlot() {
  static std::shared_ptr<const StringTable> table;
  return table;
}

std::shared_ptr<const StringTable> loadShared() {
  // Without the resource every lookup falls back to the key itself.
  auto path = Bundle::main().pathForResource("Localizable", "strings");
  if (!path) return std::make_shared<StringTable>();
  Error error;
  auto table = StringTable::load(*path, &error);
  if (!table) {
    // The result is stored in the slot, so this message is written once per load, not once per
    // lookup.
    console::writeLine(console::Channel::StandardError,
                       "Localizable.strings not loaded: " + error.localizedDescription);
    return std::make_shared<StringTable>();
  }
  return std::make_shared<StringTable>(std::move(*table));
}

}  // namespace

std::optional<StringTable> StringTable::parse(std::string_view bytes, Error* error) {
  std::string converted;
  std::string_view text = bytes;
  // Without a byte-order mark the bytes are taken as UTF-8.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // FE FF marks big-endian UTF-16, FF FE little-endian; the mark is dropped before conversion.
    converted = utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE');
    text = converted;
  }
  std::map<std::string, std::string, std::less<>> entries;
  Parser parser(text);
  if (!parser.run(entries)) {
    // Code 1 is a parse error; load uses 2 for a file it cannot read.
    if (error) *error = Error{kErrorDomain, 1, parser.message(), {}};
    return std::nullopt;
  }
  return StringTable(std::move(entries));
}

std::optional<StringTable> StringTable::load(const std::string& path, Error* error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in.is_open()) bytes << in.rdbuf();
  // An empty file passes this check and parses to an empty table.
  if (!in.is_open() || in.bad()) {
    if (error) *error = Error{kErrorDomain, 2, "cannot read " + path, {}};
    return std::nullopt;
  }
  Error parseError;
  auto table = parse(bytes.str(), &parseError);
  if (!table && error) {
    parseError.localizedDescription = path + ": " + parseError.localizedDescription;
    *error = parseError;
  }
  return table;
}

std::string StringTable::lookup(std::string_view key) const {
  auto it = entries_.find(key);
  // A missing key returns the key itself, so untranslated text still shows something.
  return it == entries_.end() ? std::string(key) : it->second;
}

std::optional<std::string> StringTable::find(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const StringTable> StringTable::shared() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  // The table is loaded at most once until setShared replaces it; callers hold their own
  // shared_ptr, so a replacement does not free a table still in use.
  if (!slot) slot = loadShared();
  return slot;
}

void StringTable::setShared(std::shared_ptr<const StringTable> table) {
  std::lock_guard lock(sharedMutex());
  sharedSlot() = std::move(table);
}

std::string localizedString(std::string_view key) { return StringTable::shared()->lookup(key); }

std::string localizedStringWithFormat(std::string_view key, const std::vector<FormatArg>& args) {
  return stringWithFormat(localizedString(key), args);
}

std::string localizedCountString(std::string_view key, int64_t count) {
  const auto table = StringTable::shared();
  std::optional<std::string> format;
  // With a count of 1 the "_ONE" entry is tried first, so "FILES" looks for "FILES_ONE";
  // otherwise, or when it is absent, the plain key's text is used, with count as its only
  // argument.
  if (count == 1) format = table->find(std::string(key) + "_ONE");
  return stringWithFormat(format ? *format : table->lookup(key), {count});
}

}  // namespace foundation
