#include "analytics/store/ZIVDatabase.h"

namespace analytics {

void ZIVDatabase::makeStore() {
  store_ = std::make_unique<ZIVSqliteStore>(path_, fileSystem_);
  store_->setChangeObserver([this](int operation, std::string_view table) { kept_.tableChanged(operation, table); });
  store_->setTransactionObserver([this] {
    // Inside a pass every transaction looks at the data version as it begins: there it
    // costs no lock of its own, and it catches what another connection committed since
    // the pass's last look.
    if (passDepth_ > 0) noteVersionCheck(lookAtDataVersion());
  });
  kept_.forgetAll();
  versionCheckedIn_ = 0;  // the new store counts its transactions from 1
  passVersionUsable_.reset();
}

bool ZIVDatabase::lookAtDataVersion() { return kept_.checkDataVersion(store_->dataVersion()); }

void ZIVDatabase::noteVersionCheck(bool usable) {
  if (store_->isInTransaction()) {
    versionCheckedIn_ = store_->transactionSerial();
    versionUsableInTransaction_ = usable;
  }
  if (passDepth_ > 0) passVersionUsable_ = usable;
}

bool ZIVDatabase::versionUsableOutsideTransactions() {
  // Within a pass the last look holds (see KeptFactsPass).
  if (passDepth_ > 0 && passVersionUsable_) return *passVersionUsable_;
  const bool usable = lookAtDataVersion();
  noteVersionCheck(usable);
  return usable;
}

bool ZIVDatabase::keptFactsUsable() {
  // Inside a transaction the rows may still be rolled back: only the queries can tell.
  if (store_->isInTransaction()) return false;
  return versionUsableOutsideTransactions();
}

bool ZIVDatabase::keptRowsUsable() {
  if (!store_->isInTransaction()) return versionUsableOutsideTransactions();
  // The transaction holds the write lock from its start: no other connection commits
  // before it ends, so one look at the data version serves the whole transaction (and
  // costs no lock of its own there). What is kept inside it is forgotten by any change
  // of its table, and by a rollback.
  if (versionCheckedIn_ != store_->transactionSerial()) noteVersionCheck(lookAtDataVersion());
  return versionUsableInTransaction_;
}

ZIVDatabase::KeptFactsPass::KeptFactsPass(std::shared_ptr<ZIVDatabase> database) : database_(std::move(database)) {
  if (database_) ++database_->passDepth_;
}

ZIVDatabase::KeptFactsPass::~KeptFactsPass() {
  if (!database_) return;
  if (--database_->passDepth_ == 0) database_->passVersionUsable_.reset();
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
