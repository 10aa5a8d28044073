/*
 * Checks e-mail addresses against a strict dot-atom form: exactly one "@", a local part of at most
 * 64 characters made of atext atoms, and a domain of at least two alphanumeric labels with inner
 * hyphens only, 254 characters overall. dotSeparated splits on dots, rejecting any empty piece,
 * and can count the pieces.
 */
#include "platform/messageui/MailAddress.h"

#include <string_view>

namespace messageui {

namespace {

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isAtext(char c) { return isAlnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos; }

// Dot-separated non-empty parts, each passing `part`.
template <typename Part>
bool dotSeparated(std::string_view text, Part part, size_t* count = nullptr) {
  size_t parts = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty piece fails, so "a..b", ".a" and "a." are all refused.
    if (piece.empty() || !part(piece)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count) *count = parts;
  return true;
}

}  // namespace

bool isPlainMailAddress(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  size_t at = address.find('@');
  // A second "@" anywhere after the first also refuses the address.
  if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
  std::string_view local = address.substr(0, at);
  std::string_view domain = address.substr(at + 1);
  if (local.size() > 64) return false;
  bool localOk = dotSeparated(local, [](std::string_view atom) {
    for (char c : atom) {
      if (!isAtext(c)) return false;
    }
    return true;
  });
  if (!localOk) return false;
  size_t labels = 0;
  bool domainOk = dotSeparated(
      domain,
      [](std::string_view label) {
        // The label is never empty here, since dotSeparated rejects empty pieces first, so front()
        // and back() have a character to read.
        if (label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
          if (!isAlnum(c) && c != '-') return false;
        }
        return true;
      },
      &labels);
  return domainOk && labels >= 2;
}

}  // namespace messageui
