#include "analytics/store/ZIVDatabase.h"

namespace analytics {

void ZIVDatabase::makeStore() {
  store_ = std::make_unique<ZIVSqliteStore>(path_, fileSystem_);
  store_->setChangeObserver([this](int operation, std::string_view table) { kept_.tableChanged(operation, table); });
  kept_.forgetAll();
}

bool ZIVDatabase::keptFactsUsable() {
  // Inside a transaction the rows may still be rolled back: only the queries can tell.
  if (store_->isInTransaction()) return false;
  return kept_.checkDataVersion(store_->dataVersion());
}

ZIVUploadScheduleFacts ZIVDatabase::uploadScheduleFacts() {
  ZIVUploadScheduleFacts facts;
  const bool keep = keptFactsUsable();
  const bool readQueue = !keep || !kept_.queue;
  const bool readRaw = !keep || !kept_.rawEvents;
  // The queries in the order the schedule asks them.
  if (readQueue) facts.queueEmpty = isQueuedBundleTableEmpty(&facts.queueEmptyError);
  if (readRaw) {
    facts.rawEventsEmpty = isRawEventsTableEmpty(&facts.rawEventsEmptyError);
    facts.latestRawEventTime = queryLatestRawEventTime(&facts.latestRawEventTimeError);
  }
  if (readQueue) facts.latestBundleTime = queryLatestBundleTime(&facts.latestBundleTimeError);
  if (readQueue) facts.realtimeBundles = containsRealtimeBundlesWithError(&facts.realtimeBundlesError);
  if (readRaw) facts.realtimeRawEvents = containsRealtimeRawEventsWithError(&facts.realtimeRawEventsError);

  auto ok = [](const foundation::Error& error) { return error.domain.empty(); };
  if (readQueue) {
    if (keep && facts.queueEmpty && facts.realtimeBundles && ok(facts.latestBundleTimeError)) {
      kept_.queue = ZIVKeptFacts::Table{*facts.queueEmpty, facts.latestBundleTime, *facts.realtimeBundles};
    }
  } else {
    facts.queueEmpty = kept_.queue->empty;
    facts.latestBundleTime = kept_.queue->latest;
    facts.realtimeBundles = kept_.queue->realtime;
  }
  if (readRaw) {
    if (keep && facts.rawEventsEmpty && facts.realtimeRawEvents && ok(facts.latestRawEventTimeError)) {
      kept_.rawEvents = ZIVKeptFacts::Table{*facts.rawEventsEmpty, facts.latestRawEventTime, *facts.realtimeRawEvents};
    }
  } else {
    facts.rawEventsEmpty = kept_.rawEvents->empty;
    facts.latestRawEventTime = kept_.rawEvents->latest;
    facts.realtimeRawEvents = kept_.rawEvents->realtime;
  }
  return facts;
}

std::optional<bool> ZIVDatabase::hasConditionalUserProperties(foundation::Error* error) {
  const bool keep = keptFactsUsable();
  if (keep && kept_.hasConditionalProperties) return *kept_.hasConditionalProperties;
  auto any = booleanQuery("SELECT EXISTS (SELECT 1 FROM conditional_properties LIMIT 1)"_sql, {}, error);
  if (keep && any) kept_.hasConditionalProperties = *any;
  return any;
}

}  // namespace analytics
