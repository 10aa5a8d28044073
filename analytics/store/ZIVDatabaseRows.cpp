/*
 * Helpers for row converters: one reads a stored column as text, integer or double in that order;
 * the other escapes text for LIKE patterns.
 */
#include "analytics/store/ZIVDatabaseRows.h"

namespace analytics {

ZIVValuePtr zivValueFromStored(const ZIVRecord& row, const std::string& column) {
  if (const auto* text = zivTextAt(row, column)) return ZIVValue::initWithString(*text);
  if (const auto* integer = zivInt64At(row, column)) return ZIVValue::initWithInt64(*integer);
  if (const auto* real = zivDoubleAt(row, column)) return ZIVValue::initWithDouble(*real);
  return nullptr;
}

std::string zivEscapeLikePattern(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // Example: "_ltv_" becomes "\_ltv\_".
    if (c == '\\' || c == '_' || c == '%') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace analytics
