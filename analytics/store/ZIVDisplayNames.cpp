/*
 * Builds debug-friendly text: internal names prefixed with "_" are shown with their public name,
 * and parameter dictionaries are rendered one "name = value;" line each. Public names appear only
 * when debug mode is on and the app contains the class named below. In debug mode the lines are
 * also sorted case-insensitively, and error-code parameters show their code name.
 */
#include "analytics/store/ZIVDisplayNames.h"

#include <algorithm>
#include <vector>

#include "analytics/config/ZIVMonitor.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "analytics/store/ZIVText.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {
namespace {

// The class whose presence in the app enables public names.
constexpr std::string_view kPublicClassName = "ZEDEzodurure";

bool isDebugModeEnabled() { return ZIVMonitor::shared()->isDebugModeEnabled(); }

// Example: ("experiment_id", "_exp_1") gives "experiment_id (_exp_1)".
std::string withPublicName(std::string_view publicName, std::string_view internalName) {
  return std::string(publicName) + " (" + std::string(internalName) + ")";
}

// The line text of one parameter value.
std::string valueText(std::string_view name, const ZIVValuePtr& value, bool debug) {
  if (!value) return "(nil)";
  // In debug mode an integer error code is shown with its name when the table has one, and as the
  // bare number otherwise.
  if (debug && name == kErrorCodeParameter && value->isInt64()) {
    const auto& names = errorCodeNamesAccessor();
    auto found = names.find(value->int64Value());
    if (found == names.end()) return std::to_string(value->int64Value());
    return withPublicName(found->second, std::to_string(value->int64Value()));
  }
  return zivSanitizedUTF8(value->description());
}

std::string describeLines(std::vector<std::pair<std::string, std::string>> entries) {
  const bool debug = isDebugModeEnabled();
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (auto& [name, text] : entries) {
    lines.push_back("    " + (debug ? displayParameterName(name) : name) + " = " + text + ";\n");
  }
  if (debug) {
    // Sorting is stable, so lines that compare equal keep their input order.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
      return zivCaseInsensitiveCompare(a, b) < 0;
    });
  }
  std::string description = "{\n";
  for (const auto& line : lines) description += line;
  return description + "}";
}

}  // namespace

std::string displayNameFromTable(std::string_view name, const ZIVNameTable& table) {
  if (name.empty() || table.empty() || name.front() != '_' || !isDebugModeEnabled() ||
      !vorare::AppEnvironment::current().classExists(kPublicClassName)) {
    return std::string(name);
  }
  const ZIVNamePair* match = nullptr;
  // The first match whose public name lacks the "ravozara_" prefix is used. If every match has the
  // prefix, the last one is used.
  for (const auto& row : table.rows()) {
    if (row.internalName != name) continue;
    match = &row;
    if (!row.publicName.starts_with("ravozara_")) break;
  }
  return match ? withPublicName(match->publicName, name) : std::string(name);
}

std::string displayEventName(std::string_view name) {
  return displayNameFromTable(name, publicToInternalEventNames());
}

std::string displayParameterName(std::string_view name) {
  return displayNameFromTable(name, publicToInternalParameterNames());
}

std::string displayUserPropertyName(std::string_view name) {
  // Every "_exp_" property is shown as "experiment_id" without a table lookup.
  if (name.starts_with("_exp_")) return withPublicName("experiment_id", name);
  return displayNameFromTable(name, publicToInternalUserPropertyNames());
}

std::string describeParameters(const ZIVParameters& parameters) {
  const bool debug = isDebugModeEnabled();
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, value] : parameters) entries.emplace_back(name, valueText(name, value, debug));
  return describeLines(std::move(entries));
}

std::string describeParameters(const ZIVObjectParameters& parameters) {
  const bool debug = isDebugModeEnabled();
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, object] : parameters) {
    const auto* value = std::get_if<ZIVValuePtr>(&object);
    // A value that is not a ZIVValuePtr is shown through its general description.
    entries.emplace_back(name, value ? valueText(name, *value, debug) : zivSanitizedUTF8(zivDescription(object)));
  }
  return describeLines(std::move(entries));
}

}  // namespace analytics
