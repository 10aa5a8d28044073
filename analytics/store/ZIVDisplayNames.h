#pragma once

#include <string>
#include <string_view>

#include "analytics/store/ZIVValue.h"
#include "analytics/names/ZIVNameTables.h"

namespace analytics {

// Readable names for debug log messages; they change log text only, never stored data.
// An internal name shows as "public (internal)" only when the monitor's debug mode is on,
// the name is internal (starts with "_"), the table is not empty and the public analytics
// class "ZEDEzodurure" is present in the process; otherwise it shows unchanged.

// The display form from `table`: the first public alias not starting with "ravozara_",
// else the last "ravozara_" alias; the name itself when there is none.
std::string displayNameFromTable(std::string_view name, const ZIVNameTable& table);
std::string displayEventName(std::string_view name);
std::string displayParameterName(std::string_view name);
// Names starting with "_exp_" always show as "experiment_id (<name>)"; others use the
// user property table.
std::string displayUserPropertyName(std::string_view name);

// With debug mode on: "{\n", one line "    <display name> = <value>;\n" per parameter,
// sorted without regard to case, then "}"; "_err" values show as "<error name> (<code>)"
// or the bare code when it has no name. With debug mode off: the same form, unsorted,
// with the names as they are.
std::string describeParameters(const ZIVParameters& parameters);
std::string describeParameters(const ZIVObjectParameters& parameters);

}  // namespace analytics
