#pragma once

#include <string_view>

namespace messageui {

// Whether `address` is a plain e-mail address that may travel in an SMTP envelope and a
// header: a dot-atom local part (letters, digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~
// in dot-separated atoms), "@", a domain of dot-separated labels of letters, digits and
// inner hyphens (at least two labels), ASCII only, at most 254 characters. Anything else
// (blanks, control characters such as CR or LF, "<", ">", ",", quoted local parts, address
// literals) is refused, so an address can never add recipients or forge headers.
bool isPlainMailAddress(std::string_view address);

}  // namespace messageui
