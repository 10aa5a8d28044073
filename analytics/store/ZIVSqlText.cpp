/*
 * Helpers for SQL text and for typed reads of a result record. `placeholders` and `joined` build
 * statement text by concatenation. The `ziv*At` readers answer a pointer to a column's value only
 * when it holds exactly the asked alternative. The `zivNumberAs*` helpers first try the int64
 * reader, then the double reader, and convert between the two.
 */
#include "analytics/store/ZIVSqlText.h"

namespace analytics {

ZIVSqlText ZIVSqlText::placeholders(size_t count) {
  std::string text;
  // The separator goes before every placeholder but the first. For count 3 this gives "?,?,?"; for
  // count 0 it gives an empty text.
  for (size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
  return ZIVSqlText(std::move(text));
}

ZIVSqlText ZIVSqlText::joined(const std::vector<ZIVSqlText>& parts, ZIVSqlLiteral separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The separator goes only between parts. One part comes out unchanged, and no parts give an
    // empty text.
    if (i > 0) text += separator.text();
    text += parts[i].str();
  }
  return ZIVSqlText(std::move(text));
}

namespace {
template <class T>
const T* entry(const ZIVRecord& record, const std::string& column) {
  auto found = record.find(column);
  // A missing column and a column holding another alternative both give nullptr. For example, an
  // int64 column read through zivDoubleAt gives nullptr.
  return found == record.end() ? nullptr : std::get_if<T>(&found->second);
}
}  // namespace

const int64_t* zivInt64At(const ZIVRecord& record, const std::string& column) { return entry<int64_t>(record, column); }
const double* zivDoubleAt(const ZIVRecord& record, const std::string& column) { return entry<double>(record, column); }
const std::string* zivTextAt(const ZIVRecord& record, const std::string& column) {
  return entry<std::string>(record, column);
}
const ZIVBytes* zivBytesAt(const ZIVRecord& record, const std::string& column) {
  return entry<ZIVBytes>(record, column);
}

std::optional<double> zivNumberAsDouble(const ZIVRecord& record, const std::string& column) {
  if (auto* i = zivInt64At(record, column)) return static_cast<double>(*i);
  if (auto* d = zivDoubleAt(record, column)) return *d;
  return std::nullopt;
}

int32_t zivInt32At(const ZIVRecord& record, const std::string& column, int32_t fallback) {
  // The fallback is used when the column is missing or is neither an int64 nor a double.
  auto value = zivNumberAsInt64(record, column);
  return value ? static_cast<int32_t>(*value) : fallback;
}

std::optional<int64_t> zivNumberAsInt64(const ZIVRecord& record, const std::string& column) {
  if (auto* i = zivInt64At(record, column)) return *i;
  // The cast truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2.
  if (auto* d = zivDoubleAt(record, column)) return static_cast<int64_t>(*d);
  return std::nullopt;
}

}  // namespace analytics
