#pragma once

#include <string>
#include <string_view>

#include "analytics/store/ZIVSqlText.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

// Small conversions shared by the database's row converters.

// The typed value of a stored column: text, integer or double; nullptr for NULL, bytes
// or a missing column.
ZIVValuePtr zivValueFromStored(const ZIVRecord& row, const std::string& column);

// `text` for a LIKE pattern with ESCAPE '\': "\", "_" and "%" are preceded by "\", so
// each matches only itself.
std::string zivEscapeLikePattern(std::string_view text);

}  // namespace analytics
