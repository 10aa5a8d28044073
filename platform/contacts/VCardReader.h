#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/contacts/CNContact.h"
#include "platform/base/Error.h"

namespace contacts {

// A small strict reader of vCard files (versions 2.1, 3.0 and 4.0), in place of the
// phone's address book. It reads only the name (FN, N), the organization (ORG) and the
// e-mail addresses (EMAIL) of each card; every other property is passed over unread.
//
// Accepted: BEGIN:VCARD ... END:VCARD in any case; CRLF, LF or CR line ends; a leading
// UTF-8 byte-order mark; folded lines (a line starting with a blank or a tab continues the
// previous one; in a quoted-printable value a trailing "=" does); "group." prefixes;
// parameters with quoted values and the bare type words of 2.1; the escapes \\ \, \; \n.
// Quoted-printable values are decoded, then converted from their CHARSET (UTF-8,
// ISO-8859-1 or Windows-1252); every other text must be UTF-8.
//
// A card whose N names neither a given nor a family name takes FN as its given name,
// unless FN equals the organization.
class VCardReader {
 public:
  VCardReader() = delete;

  // The largest file read: 1 MiB.
  static constexpr size_t kMaxFileSize = 1024 * 1024;
  static constexpr const char* kErrorDomain = "VCardReader";
  enum ErrorCode : int64_t {
    kTooLarge = 1,
    kNoBegin = 2,
    kCardNotEnded = 3,
    kBeginInsideCard = 4,
    kNoColon = 5,
    kInvalidUTF8 = 6,
    kUnknownCharset = 7,
    kNoCard = 8,
  };

  // The contacts of `bytes`, one per card in file order. On any error nothing is answered
  // and `*error` (when given) says what failed; its description names the line (counted
  // from 1, the first line of a folded property) where there is one.
  [[nodiscard]] static std::optional<std::vector<CNContact>> read(std::string_view bytes,
                                                                  foundation::Error* error = nullptr);
};

}  // namespace contacts
