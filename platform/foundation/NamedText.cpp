/*
 * Builds texts that carry the byte ranges of the names inside them, and keeps those ranges in
 * order and apart as text is appended or formatted. Formatting turns every argument into a plain
 * one for stringWithFormat, then shifts each NamedText argument's ranges to where the format
 * placed its text.
 */
#include "platform/foundation/NamedText.h"

#include "platform/foundation/StringFormat.h"
#include "platform/foundation/StringTable.h"

namespace foundation {

NamedText NamedText::words(std::string text) {
  NamedText out;
  out.text_ = std::move(text);
  return out;
}

NamedText NamedText::name(std::string name) {
  NamedText out;
  out.appendName(name);
  return out;
}

// Each range must start at or after the end of the previous one. For "Ann pays Bob" with
// {0,3},{9,3}, the first sets end to 3 and the second starts at 9 ≥ 3, with 9+3 = 12 fitting the
// text; {0,3},{2,3} fails because 2 < 3. The length is tested by subtraction so that
// location+length cannot overflow.
NamedText NamedText::withNames(std::string text, std::vector<Range> names) {
  size_t end = 0;
  for (const Range& r : names) {
    if (r.length == 0 || r.location < end || r.location > text.size() || r.length > text.size() - r.location) {
      return words(std::move(text));
    }
    end = r.location + r.length;
  }
  NamedText out;
  out.text_ = std::move(text);
  out.names_ = std::move(names);
  return out;
}

bool NamedText::isNameAlone() const {
  return names_.size() == 1 && names_[0].location == 0 && names_[0].length == text_.size();
}

NamedText& NamedText::appendWords(std::string_view words) {
  text_.append(words);
  return *this;
}

// An empty name is skipped so that names_ never holds an empty range.
NamedText& NamedText::appendName(std::string_view name) {
  if (name.empty()) return *this;
  names_.push_back({text_.size(), name.size()});
  text_.append(name);
  return *this;
}

// The other text's ranges are shifted by this text's old length: "Bob" appended as a name to "Pay
// " lies at {4,3}.
NamedText& NamedText::append(const NamedText& other) {
  const size_t shift = text_.size();
  text_ += other.text_;
  for (const Range& r : other.names_) names_.push_back({r.location + shift, r.length});
  return *this;
}

std::vector<std::string_view> NamedText::parts() const& {
  const std::string_view all(text_);
  std::vector<std::string_view> out;
  size_t at = 0;
  for (const Range& r : names_) {
    out.push_back(all.substr(at, r.location - at));
    out.push_back(all.substr(r.location, r.length));
    at = r.location + r.length;
  }
  out.push_back(all.substr(at));
  return out;
}

NamedText namedTextWithFormat(std::string_view format, const std::vector<NamedFormatArg>& args) {
  std::vector<FormatArg> plain;
  plain.reserve(args.size());
  for (const auto& arg : args) {
    if (const auto* named = std::get_if<NamedText>(&arg)) {
      plain.emplace_back(named->text());
    } else if (const auto* text = std::get_if<std::string>(&arg)) {
      plain.emplace_back(*text);
    } else {
      plain.emplace_back(std::get<int64_t>(arg));
    }
  }
  std::vector<FormatPlacement> placements;
  std::string text = stringWithFormat(format, plain, &placements);
  std::vector<NamedText::Range> names;
  // A placement gives the argument's index and the byte where its text begins in the result, and
  // each of its names is offset by that byte.
  for (const FormatPlacement& placed : placements) {
    const auto* named = std::get_if<NamedText>(&args[placed.argument]);
    if (!named) continue;
    for (const NamedText::Range& r : named->names()) names.push_back({placed.location + r.location, r.length});
  }
  return NamedText::withNames(std::move(text), std::move(names));
}

NamedText localizedNamedTextWithFormat(std::string_view key, const std::vector<NamedFormatArg>& args) {
  return namedTextWithFormat(localizedString(key), args);
}

NamedText joinedNames(const std::vector<std::string>& names, std::string_view separator) {
  NamedText out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.appendWords(separator);
    out.appendName(names[i]);
  }
  return out;
}

}  // namespace foundation
