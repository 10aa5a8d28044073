#include "screens/reports/HTMLEscape.h"

namespace tallify {
namespace {

// Isolated from the text around it: whatever direction its characters give it, it moves
// nothing outside, and its own words stay in the order they were written.
std::string isolated(const std::string& markup) { return "<bdi>" + markup + "</bdi>"; }

}  // namespace

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string htmlEscapeName(std::string_view name) { return isolated(htmlEscape(name)); }

std::string htmlEscapeNamedText(const foundation::NamedText& text) {
  if (text.names().empty() || text.isNameAlone()) return htmlEscapeName(text.text());
  // The whole takes its direction from its words: the names inside, isolated, do not count.
  std::string out;
  const auto parts = text.parts();
  for (size_t i = 0; i < parts.size(); ++i) out += i % 2 ? htmlEscapeName(parts[i]) : htmlEscape(parts[i]);
  return isolated(out);
}

std::string htmlEscapeMultiline(std::string_view text) {
  std::string escaped = htmlEscape(text);
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '\r') {
      if (i + 1 < escaped.size() && escaped[i + 1] == '\n') ++i;
      out += "<br/>";
    } else if (c == '\n') {
      out += "<br/>";
    } else {
      out += c;
    }
  }
  return isolated(out);
}

}  // namespace tallify
