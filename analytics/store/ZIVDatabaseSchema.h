#pragma once

#include <vector>

#include "analytics/store/ZIVSqliteStore.h"

namespace analytics {

// One table of the measurement database: its elementary columns (the create statement,
// in order), add-on columns (added when missing, in order) and changed declarations.
struct ZIVTableSchema {
  ZIVIdentifier name;
  ZIVColumnInfoList elementary;
  ZIVColumnInfoList addOns;
  ZIVColumnInfoList modify;
};

// The thirteen tables. Column order is part of the file format (a rebuild copies by
// position).
const std::vector<ZIVTableSchema>& measurementDatabaseSchema();

}  // namespace analytics
