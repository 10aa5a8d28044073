/*
 * Reads a feature-flag value as a Boolean according to the kind of value it holds.
 */
#include "analytics/config/ZEXClient.h"

namespace analytics {

bool ZEXFlagBoolValue(const foundation::PlistValue& value) {
  using Kind = foundation::PlistValue::Kind;
  switch (value.kind()) {
    case Kind::Boolean:
      return *value.asBool();
    case Kind::Integer:
      return value.asInteger() ? *value.asInteger() != 0 : true;  // above INT64_MAX
    case Kind::Real:
      return *value.asReal() != 0.0;
    case Kind::String: {
      const std::string& text = *value.asString();
      size_t at = 0;
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      while (at < text.size() && text[at] == '0') ++at;
      if (at >= text.size()) return false;
      char first = text[at];
      return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
    }
    default:
      return false;
  }
}

}  // namespace analytics
