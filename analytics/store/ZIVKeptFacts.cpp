/*
 * Keeps cached facts from going stale: tableChanged forgets the named table's facts (or all of
 * them for an unnamed change), checkDataVersion forgets everything when the version moves, and
 * rawEventCommitted advances the raw event facts after an announced insert.
 */
#include "analytics/store/ZIVKeptFacts.h"

#include <sqlite3.h>

#include <algorithm>

#include "analytics/store/ZIVUserAttribute.h"

namespace analytics {

void ZIVKeptFacts::tableChanged(int operation, std::string_view table) {
  if (table.empty()) {
    forgetAll();
  } else if (table == "raw_events") {
    // Only an insert clears the flag, so one announcement absorbs one insert; an update or delete
    // still forgets the facts and leaves the flag set.
    if (operation == SQLITE_INSERT && expectingRawInsert_) {
      expectingRawInsert_ = false;
      return;
    }
    rawEvents.reset();
  } else if (table == "queue") {
    queue.reset();
  } else if (table == "conditional_properties") {
    hasConditionalProperties.reset();
  } else if (table == "user_attributes") {
    userAttributes.reset();
  } else if (table == "app_metadata") {
    dailyCounts.reset();
  }
}

void ZIVKeptFacts::rawEventCommitted(double timestamp, bool realtime) {
  if (!rawEvents) return;
  rawEvents->empty = false;
  rawEvents->latest = std::max(rawEvents->latest.value_or(timestamp), timestamp);
  rawEvents->realtime = rawEvents->realtime || realtime;
}

bool ZIVKeptFacts::checkDataVersion(std::optional<int64_t> version) {
  // A stored nullopt never equals a readable version, so after an unreadable one the next readable
  // version forgets again and keeping resumes one check later.
  if (!version || version != dataVersion_) forgetAll();
  dataVersion_ = version;
  return version.has_value();
}

void ZIVKeptFacts::forgetAll() {
  rawEvents.reset();
  queue.reset();
  hasConditionalProperties.reset();
  userAttributes.reset();
  dailyCounts.reset();
}

}  // namespace analytics
