/*
 * Formats errors as text: the quoted description is added only when it is not empty, and userInfo
 * entries are joined in std::map key order.
 */
#include "platform/base/Error.h"

namespace foundation {

std::string Error::description() const {
  std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code);
  if (!localizedDescription.empty()) text += " \"" + localizedDescription + "\"";
  return text;
}

std::string Error::userInfoDescription() const {
  if (userInfo.empty()) return "{}";
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : userInfo) {
    // No separator is written before the first entry, giving {a = 1; b = 2}.
    text += first ? "" : "; ";
    text += key + " = " + value;
    first = false;
  }
  return text + "}";
}

}  // namespace foundation
