// User properties (table user_attributes).
#include "analytics/config/ZIVError.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVDatabaseRows.h"
#include "analytics/names/ZIVNameTables.h"

namespace analytics {
namespace {

// Used both as the row cap for upserts and as the read limit when listing properties.
constexpr int64_t kUserAttributesTableLimit = 1000;
constexpr const char* kLifetimeValuePrefix = "_ltv_";

using AttributePtr = std::shared_ptr<ZIVUserAttribute>;

// nullopt with the error for a missing row; nullopt without one for a row whose value or
// name no longer makes a record.
std::optional<AttributePtr> userAttributeFromRow(const ZIVRecord& row, foundation::Error* error) {
  if (!checkOrSetError(!row.empty(), error, 3, "Received empty dictionary for getting user property")) {
    return std::nullopt;
  }
  // A value that is NULL, bytes or missing gives no record and sets no error.
  auto value = zivValueFromStored(row, "value");
  if (!value) return std::nullopt;
  const auto* origin = zivTextAt(row, "origin");
  const auto* name = zivTextAt(row, "name");
  // A missing origin or name becomes an empty string, and initWithOrigin decides whether that
  // still makes a property.
  auto attribute = ZIVUserAttribute::initWithOrigin(origin ? *origin : "", name ? *name : "", value,
                                                    zivNumberAsDouble(row, "set_timestamp").value_or(0.0));
  if (!attribute) return std::nullopt;
  return attribute;
}

// What an app may see: not internal, no reserved prefix, not a public alias of an
// internal name.
bool isVisibleToApps(const std::string& name) {
  // Example: "_fot" is hidden by the first test.
  return !name.starts_with("_") && !ZIVDataTypeValidator::hasReservedPrefixes(name) &&
         !publicToInternalUserPropertyNames().containsPublicName(name);
}

}  // namespace

std::optional<int64_t> ZIVDatabase::publicUserAttributeCount(foundation::Error* error) {
  // "!_" matches a literal underscore, so only names starting with "_" are excluded ("_fot" is not
  // counted, "color" is). Reserved prefixes and public aliases, which isVisibleToApps also hides,
  // are still counted here.
  auto number = store_->numberForQuery(
      "SELECT count(1) FROM user_attributes WHERE name NOT LIKE '!_%%' ESCAPE '!'"_sql, {}, error);
  if (!number) return std::nullopt;
  return zivNumberToInt64(*number);
}

std::optional<int64_t> ZIVDatabase::userAttributeCountForOrigin(const std::string& origin,
                                                                foundation::Error* error) {
  if (!checkOrSetError(!origin.empty(), error, 1, "Received empty user property origin for count query")) {
    return std::nullopt;
  }
  auto number = store_->numberForQuery("SELECT count(1) FROM user_attributes WHERE origin = ?"_sql, {origin}, error);
  if (!number) return std::nullopt;
  return zivNumberToInt64(*number);
}

std::optional<bool> ZIVDatabase::containsUserAttributeWithName(const std::string& name, foundation::Error* error) {
  if (!checkOrSetError(!name.empty(), error, 1, "Received empty user property name for exists query")) {
    return std::nullopt;
  }
  return booleanQuery("SELECT EXISTS (SELECT 1 FROM user_attributes WHERE name = ? LIMIT 1)"_sql, {name}, error);
}

std::shared_ptr<ZIVUserAttribute> ZIVDatabase::userAttributeWithName(const std::string& name,
                                                                     foundation::Error* error) {
  auto records = dataTypesFromTableWithName<AttributePtr>("user_attributes"_id, "name"_id, name, error,
                                                          userAttributeFromRow);
  // Returns nullptr both on a failed read and when no property has this name.
  if (!records || records->empty()) return nullptr;
  return records->front();
}

std::optional<std::vector<std::shared_ptr<ZIVUserAttribute>>> ZIVDatabase::allLifetimeValueUserAttributes(
    foundation::Error* error) {
  // Escaped: an app's "xltv1abc" or "pltv_bucket" is not a lifetime value.
  auto rows = store_->recordsForQuery(
      "SELECT * FROM user_attributes WHERE name LIKE ? || '%' ESCAPE '\\' ORDER BY set_timestamp DESC"_sql,
      {zivEscapeLikePattern(kLifetimeValuePrefix)}, error);
  if (!rows) return std::nullopt;
  std::vector<AttributePtr> attributes;
  for (const auto& row : *rows) {
    auto attribute = userAttributeFromRow(row, error);
    if (!attribute) return std::nullopt;
    attributes.push_back(std::move(*attribute));
  }
  return attributes;
}

std::optional<std::vector<std::shared_ptr<ZIVUserAttribute>>> ZIVDatabase::userAttributesIncludingInternal(
    bool includingInternal, foundation::Error* error) {
  // The kept list always includes internal properties. It is copied into `attributes`, so the
  // filtering below never changes it.
  const bool keep = keptRowsUsable();
  std::optional<std::vector<AttributePtr>> attributes;
  if (keep && kept_.userAttributes) {
    attributes = *kept_.userAttributes;
  } else {
    auto rows = store_->recordsForQuery("SELECT rowid, * FROM user_attributes ORDER BY rowid LIMIT ?"_sql,
                                        {kUserAttributesTableLimit}, error);
    // A failed read is not "no properties": the caller gets nothing and the error.
    if (!rows) return std::nullopt;
    attributes.emplace();
    for (const auto& row : *rows) {
      if (auto attribute = userAttributeFromRow(row, error)) attributes->push_back(std::move(*attribute));
    }
    // A row that makes no record is read (and reported) again each time, as before.
    if (keep && attributes->size() == rows->size()) kept_.userAttributes = *attributes;
  }
  if (includingInternal) return attributes;
  // Only the caller's copy is filtered.
  std::erase_if(*attributes, [](const AttributePtr& attribute) { return !isVisibleToApps(attribute->name()); });
  return attributes;
}

bool ZIVDatabase::updateUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute, foundation::Error* error) {
  if (!checkOrSetError(attribute != nullptr, error, 3,
                       "Received empty user property for getting dictionary representation") ||
      !checkOrSetError(!attribute->origin().empty(), error, 3,
                       "Received user property with empty origin for getting dictionary representation") ||
      !checkOrSetError(!attribute->name().empty(), error, 1,
                       "Received user property with empty name for getting dictionary representation")) {
    return false;
  }
  // An empty string is rejected; values of other kinds, or no value at all, pass this check.
  const auto* text = attribute->value() ? attribute->value()->stringValue() : nullptr;
  if (!checkOrSetError(!text || !text->empty(), error, 1, "Received empty string value for user property")) {
    return false;
  }
  // An array has no column form; storing it as something else would change the value.
  auto stored = storageObjectForValue(attribute->value());
  if (!checkOrSetError(stored.has_value(), error, 1, "Received user property value that cannot be stored")) {
    return false;
  }
  // Keyed by name, so each name has one row whatever its origin, and a new origin replaces the old
  // one.
  return upsertDataType({{"origin"_id, attribute->origin()},
                         {"name"_id, attribute->name()},
                         {"value"_id, *stored},
                         {"set_timestamp"_id, attribute->lastSetTimestamp()}},
                        "user_attributes"_id, "name"_id, attribute->name(), kUserAttributesTableLimit, error);
}

bool ZIVDatabase::deleteUserAttributeWithName(const std::string& name, foundation::Error* error) {
  return store_->deleteRecordFromTableWithName("user_attributes"_id, "name"_id, name, error);
}

}  // namespace analytics
