/*
 * Quotes `name` in double quotes and doubles each quote inside it, so a"b becomes "a""b".
 */
#include "platform/sqlite/Identifier.h"

namespace sqlite {

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace sqlite
