#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace foundation {

// A text shown to a person that is made of the interface's words and of names (of members,
// groups, trips, expenses), with where each name lies: "Ann pays Bob", "Members: Ann, Bob".
//
// A renderer draws such a text in the interface's direction and each name isolated in the
// direction of its own letters, so that a name written right to left neither turns the
// sentence around ("pays Bob" read before the payer) nor swaps with the name beside it. A
// text that is one name alone is drawn in the name's own direction.
//
// The names are said beside the text, never in it: text() is the plain text, without
// direction marks, as stored data, mail, documents and analytics take it.
class NamedText {
 public:
  // A byte range of text().
  struct Range {
    size_t location = 0;
    size_t length = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  NamedText() = default;
  // Words of the interface only (no name).
  static NamedText words(std::string text);
  // One name alone; the empty name is the empty text, without a name.
  static NamedText name(std::string name);
  // `text` with the names at `names`; when they are not in order, overlap, are empty or
  // reach past the end of the text, `text` as words alone.
  static NamedText withNames(std::string text, std::vector<Range> names);

  const std::string& text() const { return text_; }
  // The names' ranges, in order, none empty, none overlapping.
  const std::vector<Range>& names() const { return names_; }
  // Whether the whole text is one name (not empty).
  bool isNameAlone() const;

  NamedText& appendWords(std::string_view words);
  NamedText& appendName(std::string_view name);
  NamedText& append(const NamedText& other);

  // The text cut at its names: words, name, words, ..., words; an odd count, the names at
  // the odd places (the words before the first name and after the last may be empty). The
  // views point into this text: not to be asked of a temporary.
  std::vector<std::string_view> parts() const&;
  std::vector<std::string_view> parts() const&& = delete;

  friend bool operator==(const NamedText&, const NamedText&) = default;

 private:
  std::string text_;
  std::vector<Range> names_;
};

// One argument of namedTextWithFormat: interface words, an integer, or a text with names
// (NamedText::name for a single name).
using NamedFormatArg = std::variant<std::string, int64_t, NamedText>;

// stringWithFormat (see StringFormat.h) of `format`, with the names of each NamedText
// argument kept where the format puts it ("%@ pays %@" with two names).
NamedText namedTextWithFormat(std::string_view format, const std::vector<NamedFormatArg>& args);

// namedTextWithFormat of the application's text for `key` (see localizedString).
NamedText localizedNamedTextWithFormat(std::string_view key, const std::vector<NamedFormatArg>& args);

// `names` one after another, `separator` (interface words, ", ") between each two.
NamedText joinedNames(const std::vector<std::string>& names, std::string_view separator);

}  // namespace foundation
