/*
 * Parses vCard text in one forward pass. LineSource yields physical lines, nextLogicalLine joins
 * folded and soft-broken ones, parseProperty splits each into name, parameters and value, and
 * readAll tracks whether a card is open. Inside a card, readProperty decodes only FN, N, ORG and
 * EMAIL into CardFields, which becomes a CNContact at END:VCARD. Every error is thrown as a
 * Failure carrying its line and is caught once in read, which turns it into the error value and
 * answers nothing.
 */
#include "platform/contacts/VCardReader.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <string>

#include "platform/foundation/OutsideText.h"
#include "platform/foundation/Utf8.h"

namespace contacts {

namespace {

// A read failure, carried to read() which turns it into the error value.
struct Failure {
  VCardReader::ErrorCode code;
  std::string message;
};

Failure failAt(VCardReader::ErrorCode code, size_t line, const std::string& what) {
  return Failure{code, "Line " + std::to_string(line) + ": " + what};
}

// Only ASCII letters change; every other byte, including UTF-8 bytes, compares as itself.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (equalsIgnoringCase(haystack.substr(i, needle.size()), needle)) return true;
  return false;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The physical lines of the text, split at CRLF, LF or CR.
class LineSource {
 public:
  explicit LineSource(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ >= text_.size(); }
  // The line number (from 1) of the line peek() or next() answers.
  size_t lineNumber() const { return line_; }
  std::string_view peek() const { return text_.substr(pos_, lineEnd() - pos_); }
  std::string_view next() {
    size_t end = lineEnd();
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < text_.size()) {
      if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
      ++pos_;
    }
    // The count rises even for an empty line, so numbers match the file's physical lines.
    ++line_;
    return line;
  }

 private:
  size_t lineEnd() const {
    size_t end = text_.find_first_of("\r\n", pos_);
    return end == std::string_view::npos ? text_.size() : end;
  }
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

// The part of a content line before its value: the first ':' outside double quotes.
size_t valueColon(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // Quotes toggle, so a colon inside a quoted parameter value, as in X-P="a:b":v, is skipped.
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

// One logical line: the physical lines of a folded property joined.
struct LogicalLine {
  std::string text;
  size_t number = 0;
};

LogicalLine nextLogicalLine(LineSource& lines) {
  LogicalLine logical;
  // The logical line takes the number of its first physical line, which is the one errors name.
  logical.number = lines.lineNumber();
  logical.text = lines.next();
  while (!lines.atEnd()) {
    std::string_view following = lines.peek();
    size_t colon = valueColon(logical.text);
    // The whole head before the colon is searched, so both ENCODING=QUOTED-PRINTABLE and the bare
    // 2.1 word count.
    bool quotedPrintable = colon != std::string::npos &&
                           containsIgnoringCase(std::string_view(logical.text).substr(0, colon), "QUOTED-PRINTABLE");
    // This is checked first: a soft break joins the next line whatever it starts with, keeping
    // that line's leading blanks.
    if (quotedPrintable && !logical.text.empty() && logical.text.back() == '=') {
      // A soft line break: the next line is the value's continuation as it stands.
      logical.text.pop_back();
      logical.text += lines.next();
    } else if (!following.empty() && (following.front() == ' ' || following.front() == '\t')) {
      // Only the one leading blank or tab is dropped; any further ones become part of the value.
      logical.text += following.substr(1);
      lines.next();
    } else {
      break;
    }
  }
  return logical;
}

// A content line taken apart: [group "."] name *(";" param) ":" value.
struct Property {
  std::string name;  // upper case, without the group
  bool quotedPrintable = false;
  std::optional<std::string> charset;
  std::string_view value;
};

std::vector<std::string_view> splitParameters(std::string_view head) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  // The loop runs one past the end to push the last part, so even an empty head gives one part,
  // and parts.front() in parseProperty always has an element.
  for (size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i == head.size() || (head[i] == ';' && !quoted)) {
      parts.push_back(head.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string_view unquoted(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

std::optional<Property> parseProperty(std::string_view line) {
  size_t colon = valueColon(line);
  if (colon == std::string_view::npos) return std::nullopt;
  Property property;
  property.value = line.substr(colon + 1);
  auto parts = splitParameters(line.substr(0, colon));
  std::string_view name = trimmed(parts.front());
  // A group prefix is dropped: item1.EMAIL becomes EMAIL.
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  for (char c : name) property.name += upper(c);
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view parameter = trimmed(parts[i]);
    size_t equals = parameter.find('=');
    // A parameter without "=" is a bare 2.1 type word and is read as TYPE=word, so
    // ;QUOTED-PRINTABLE alone marks the value as encoded.
    std::string_view key = equals == std::string_view::npos ? std::string_view("TYPE") : parameter.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? parameter : unquoted(parameter.substr(equals + 1));
    if (equalsIgnoringCase(key, "CHARSET")) {
      property.charset = std::string(value);
    } else if ((equalsIgnoringCase(key, "ENCODING") || equalsIgnoringCase(key, "TYPE")) &&
               equalsIgnoringCase(value, "QUOTED-PRINTABLE")) {
      property.quotedPrintable = true;
    }
  }
  return property;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=XX" becomes the byte XX; an "=" not followed by two hex digits stays as it is.
std::string decodeQuotedPrintable(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // Two hex digits must follow the "=". For example, Caf=C3=A9 becomes Caf followed by the bytes
    // C3 and A9, while a trailing =4 stays as written.
    if (value[i] == '=' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 && hexValue(value[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
      i += 2;
    } else {
      bytes += value[i];
    }
  }
  return bytes;
}

// `bytes` in the single-byte `converterName` as UTF-8; nothing when a byte has no
// character there.
std::optional<std::string> convertToUTF8(const std::string& bytes, const char* converterName) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(converterName, &status), ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // The converter stops instead of substituting, so an unmappable byte becomes a failure, which
  // decodedValue reports as text not valid in that charset.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // A single-byte set gives at most one unit per byte, so bytes.size() units are enough, and the
  // extra one leaves room for a terminator.
  std::u16string units(bytes.size() + 1, u'\0');
  int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                 static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (int32_t i = 0; i < length; ++i) {
    // Single-byte sets map into the basic plane only.
    char32_t c = units[static_cast<size_t>(i)];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The property's value as UTF-8 text, escapes not yet resolved.
std::string decodedValue(const Property& property, size_t line) {
  // Quoted-printable is undone before any charset conversion, so the charset applies to the
  // decoded bytes.
  std::string bytes = property.quotedPrintable ? decodeQuotedPrintable(property.value) : std::string(property.value);
  // No CHARSET, or UTF-8 in any case, falls through to the UTF-8 check. Only the two single-byte
  // names below are converted; any other name fails as unknown.
  if (property.charset && !equalsIgnoringCase(*property.charset, "UTF-8")) {
    const char* converter = nullptr;
    if (equalsIgnoringCase(*property.charset, "ISO-8859-1")) converter = "ISO-8859-1";
    if (equalsIgnoringCase(*property.charset, "WINDOWS-1252")) converter = "windows-1252";
    if (!converter) throw failAt(VCardReader::kUnknownCharset, line, "unknown CHARSET \"" + *property.charset + "\"");
    auto converted = convertToUTF8(bytes, converter);
    if (!converted) throw failAt(VCardReader::kInvalidUTF8, line, "text not valid in " + *property.charset);
    return *converted;
  }
  if (!foundation::isValidUTF8(bytes)) throw failAt(VCardReader::kInvalidUTF8, line, "text is not valid UTF-8");
  return bytes;
}

// The components of a structured value, split at unescaped ";" and unescaped, without
// control characters (an escaped line break included: every value read is one line).
std::vector<std::string> components(std::string_view value, bool structured) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A backslash that is the value's last character has nothing to escape and is kept as a plain
    // character.
    if (c == '\\' && i + 1 < value.size()) {
      char escaped = value[++i];
      switch (escaped) {
        case '\\': case ',': case ';': parts.back() += escaped; break;
        case 'n': case 'N': parts.back() += '\n'; break;
        // An unknown escape keeps both characters, so \x stays \x.
        default: parts.back() += '\\', parts.back() += escaped; break;
      }
    } else if (c == ';' && structured) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  for (auto& part : parts) part = foundation::withoutControlCharacters(part);
  return parts;
}

// What one card has said so far.
struct CardFields {
  std::optional<std::string> formattedName;
  std::optional<std::vector<std::string>> name;
  std::optional<std::string> organization;
  std::vector<CNLabeledValue> emails;

  CNContact contact() const {
    CNContact contact;
    // N's first component is the family name and its second the given name; for example,
    // N:Lovelace;Ada;;; gives family Lovelace and given Ada.
    if (name) {
      if (name->size() > 0) contact.familyName = (*name)[0];
      if (name->size() > 1) contact.givenName = (*name)[1];
    }
    if (organization) contact.organizationName = *organization;
    // FN fills the given name only when N gave neither. FN "Acme" with ORG "Acme" is left out, so
    // importName shows Acme once rather than twice.
    if (contact.givenName.empty() && contact.familyName.empty() && formattedName &&
        *formattedName != contact.organizationName)
      contact.givenName = *formattedName;
    contact.emailAddresses = emails;
    return contact;
  }
};

void readProperty(const Property& property, size_t line, CardFields& card) {
  const std::string& name = property.name;
  if (name == "FN") {
    // The first FN, N and ORG of a card win. Later ones are not even decoded, so their bad bytes
    // cannot fail the read.
    if (!card.formattedName) card.formattedName = components(decodedValue(property, line), false).front();
  } else if (name == "N") {
    if (!card.name) card.name = components(decodedValue(property, line), true);
  } else if (name == "ORG") {
    // Only the first ORG component is kept.
    if (!card.organization) card.organization = components(decodedValue(property, line), true).front();
  } else if (name == "EMAIL") {
    std::string address = components(decodedValue(property, line), false).front();
    // An address that is blank after trimming is dropped; a kept address keeps its surrounding
    // blanks.
    if (!trimmed(address).empty()) card.emails.push_back(CNLabeledValue{std::move(address)});
  }
}

bool isMarker(const Property& property, const char* name) {
  // Names are already upper case, so the name must match exactly, while the value matches in any
  // case; end:vcard therefore closes a card.
  return property.name == name && equalsIgnoringCase(trimmed(property.value), "VCARD");
}

std::vector<CNContact> readAll(std::string_view bytes) {
  // The size is checked before anything else, and a file of exactly 1 MiB is still read.
  if (bytes.size() > VCardReader::kMaxFileSize)
    throw Failure{VCardReader::kTooLarge, "The file is larger than 1 MiB."};
  // A leading UTF-8 byte-order mark is dropped so that it does not stand before BEGIN.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);

  std::vector<CNContact> contacts;
  std::optional<CardFields> card;
  size_t cardStart = 0;
  LineSource lines(bytes);
  while (!lines.atEnd()) {
    LogicalLine logical = nextLogicalLine(lines);
    if (trimmed(logical.text).empty()) continue;
    auto property = parseProperty(logical.text);
    if (!card) {
      // Outside a card only BEGIN:VCARD may appear, so any other text before the first card or
      // between cards fails.
      if (!property || !isMarker(*property, "BEGIN"))
        throw failAt(VCardReader::kNoBegin, logical.number, "expected BEGIN:VCARD");
      card.emplace();
      cardStart = logical.number;
      continue;
    }
    if (!property) throw failAt(VCardReader::kNoColon, logical.number, "a property line without \":\"");
    // Any BEGIN inside a card fails, whatever its value. An END with another value goes to
    // readProperty and is ignored.
    if (property->name == "BEGIN") throw failAt(VCardReader::kBeginInsideCard, logical.number, "BEGIN inside a card");
    if (isMarker(*property, "END")) {
      contacts.push_back(card->contact());
      card.reset();
      continue;
    }
    readProperty(*property, logical.number, *card);
  }
  // An open card is reported at the line where it began.
  if (card) throw failAt(VCardReader::kCardNotEnded, cardStart, "the card begun here never ends (no END:VCARD)");
  // A file that is empty or holds only blank lines ends here.
  if (contacts.empty()) throw Failure{VCardReader::kNoCard, "The file holds no vCard."};
  return contacts;
}

}  // namespace

std::optional<std::vector<CNContact>> VCardReader::read(std::string_view bytes, foundation::Error* error) {
  try {
    return readAll(bytes);
  } catch (const Failure& failure) {
    if (error) *error = foundation::Error{kErrorDomain, failure.code, failure.message, {}};
    return std::nullopt;
  }
}

}  // namespace contacts
