#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/config/ZIVRemoteConfigStorage.h"
#include "analytics/proto/ConfigurationMessages.h"
#include "analytics/proto/SplitBundle.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVAppMetadata.h"
#include "analytics/store/ZIVAudienceFilter.h"
#include "analytics/store/ZIVConditionalUserProperty.h"
#include "analytics/store/ZIVDailyCounts.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVEventAggregates.h"
#include "analytics/store/ZIVRawEventData.h"
#include "analytics/store/ZIVKeptFacts.h"
#include "analytics/store/ZIVSqliteStore.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "platform/base/Error.h"

namespace analytics {

// The measurement engine's one persistent store: the file "vorare-app-measurement.sql"
// with its thirteen tables (raw events and their metadata, the upload queue, counters,
// user properties, app bookkeeping and stored configuration, audience filters and
// results, conditional properties, de-duplication lists, complex events).
//
// Every open creates missing tables and brings existing ones in line with the schema
// (ZIVDatabaseSchema.h). The file is deleted only when a table cannot be used (a code 2
// failure of the upkeep) or the store found it damaged; any other failure keeps it.
//
// A failed (re)initialisation leaves the database closed: every operation then fails
// with code 2, and a later reset() may still succeed.
//
// Errors: code 1 a bad argument, 2 a bad state (missing row, full table, not open), 3 a
// record or row that cannot be converted, or the store's own error. Nothing throws
// except what a transaction block throws. Called from one serial queue.
class ZIVDatabase : public ZIVRemoteConfigStorage {
 public:
  static constexpr const char* kDatabaseName = "vorare-app-measurement.sql";

  // Opens (or creates) the database `name` in the library's Application Support folder.
  // nullptr with the error for an empty name (code 1 "Received empty database name in
  // init") or a failed open.
  [[nodiscard]] static std::unique_ptr<ZIVDatabase> initWithDatabaseName(
      const std::string& name, std::shared_ptr<ZIVPersistedConfig> persistedConfig, foundation::Error* error,
      ZIVSqliteStore::FileSystem fileSystem = {});
  ZIVDatabase(const ZIVDatabase&) = delete;
  ZIVDatabase& operator=(const ZIVDatabase&) = delete;

  // Opens a new store on `path` ("Init" or "Reset" in log lines), applies the schema and
  // makes row 1 of app_metadata.
  [[nodiscard]] bool initializeDatabaseResourcesWithContext(const std::string& context, const std::string& path,
                                                            foundation::Error* error);
  // Applies the schema; the first failing table stops (1/kZIVFailedEnsureTable with its error).
  [[nodiscard]] bool ensureAllTables(foundation::Error* error = nullptr);
  // Makes sure row 1 of app_metadata exists (inside one transaction).
  [[nodiscard]] bool initializeAppMetadata();
  // Closes, deletes the file with its side files and opens afresh.
  [[nodiscard]] bool reset(foundation::Error* error);
  // Runs `block` in one transaction: true commits, false rolls back; 1/kZIVTransactionFailed on failure.
  [[nodiscard]] bool performTransaction(const std::function<bool()>& block);

  const std::string& databasePath() const { return path_; }
  // Counts the openings of a store on the file (a reset and a damaged file's replacement
  // included): the row IDs read under an earlier count may name other rows now, or none.
  uint64_t generation() const { return generation_; }
  ZIVSqliteStore& store() { return *store_; }

  // --- Generic row operations. A converter answers a record or nothing.
  template <class T>
  using Converter = std::function<std::optional<T>(const ZIVRecord&, foundation::Error*)>;
  template <class T>
  [[nodiscard]] std::optional<std::vector<T>> allDataTypesFromTableWithName(ZIVIdentifier table, int64_t tableLimit,
                                                                            foundation::Error* error,
                                                                            const Converter<T>& convert);
  template <class T>
  [[nodiscard]] std::optional<std::vector<T>> dataTypesFromTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                                         const ZIVSqlValue& value,
                                                                         foundation::Error* error,
                                                                         const Converter<T>& convert);
  [[nodiscard]] bool insertDataType(const ZIVColumnValues& row, ZIVIdentifier table, foundation::Error* error);
  [[nodiscard]] bool upsertDataType(const ZIVColumnValues& row, ZIVIdentifier table, ZIVIdentifier column,
                                    const ZIVSqlValue& value, int64_t tableLimit, foundation::Error* error);
  [[nodiscard]] bool updateDataType(const ZIVColumnValues& row, ZIVIdentifier table, ZIVIdentifier column,
                                    const ZIVSqlValue& value, foundation::Error* error);
  // A typed value as stored: its string, its double, else its integer. Arrays are refused.
  [[nodiscard]] static std::optional<ZIVSqlValue> storageObjectForValue(const ZIVValuePtr& value);

  // --- Raw events and their metadata (ZIVDatabaseRawEvents.cpp).
  [[nodiscard]] bool insertIfNotExistsRawEventMetadata(const ZIVPBMeasurementBundle& metadata, foundation::Error* error);
  // The same for a message already encoded, with its fingerprint (ziv_64LSBMD5 of `encoded`).
  [[nodiscard]] bool insertIfNotExistsRawEventMetadata(const ZIVBytes& encoded, int64_t fingerprint, foundation::Error* error);
  [[nodiscard]] std::unique_ptr<ZIVPBMeasurementBundle> queryRawEventsMetadataWithFingerprint(int64_t fingerprint,
                                                                                foundation::Error* error);
  [[nodiscard]] bool deleteRawEventMetadataWithMetadataFingerprint(int64_t fingerprint, foundation::Error* error);
  [[nodiscard]] bool deleteUnusedRawEventsMetadata(foundation::Error* error);
  [[nodiscard]] bool insertRawEvent(const std::shared_ptr<ZIVEvent>& event, int64_t metadataFingerprint, bool isRealtime,
                      foundation::Error* error);
  // Oldest first, at most 1000; the filter's false ends the read.
  using RawEventFilter = std::function<bool(size_t index, const ZIVRecord& row)>;
  [[nodiscard]] std::optional<std::vector<ZIVRawEventData>> rawEventsWithMetadataFingerprint(int64_t fingerprint,
                                                                               foundation::Error* error,
                                                                               const RawEventFilter& eventFilter = {});
  // The same with each row decoded once: `accept` sees the row's data (nullptr, with the
  // error, when the row does not decode, which ends the read) and its false ends the read.
  using RawEventDataFilter = std::function<bool(size_t index, const ZIVRecord& row, const ZIVRawEventData* data,
                                                const foundation::Error& rowError)>;
  [[nodiscard]] std::optional<std::vector<ZIVRawEventData>> rawEventsWithMetadataFingerprint(
      int64_t fingerprint, foundation::Error* error, const RawEventDataFilter& accept);
  [[nodiscard]] std::optional<ZIVRawEventData> rawEventDataFromDictionary(const ZIVRecord& row, foundation::Error* error);
  [[nodiscard]] std::optional<int64_t> nextMetadataFingerprintToProcess(foundation::Error* error);
  [[nodiscard]] std::optional<bool> isRawEventsTableEmpty(foundation::Error* error);
  [[nodiscard]] std::optional<bool> containsRawEventWithMetadataFingerprint(int64_t fingerprint, foundation::Error* error);
  [[nodiscard]] std::optional<bool> containsRealtimeRawEventsWithError(foundation::Error* error);
  [[nodiscard]] std::optional<double> queryLatestRawEventTime(foundation::Error* error);
  [[nodiscard]] bool deleteRawEventsWithMaxRowID(int64_t rowID, foundation::Error* error);
  // Keeps the rows among the newest maxEventsStored - 1 row IDs (row IDs only grow and rows
  // go oldest first, so these are the newest rows, or fewer where rows in between were
  // deleted); the number deleted.
  [[nodiscard]] std::optional<int64_t> deleteRawEventsOverAbsoluteLimit(foundation::Error* error);
  [[nodiscard]] bool deleteStaleRawEventsDataOlderThanMaxAge(double maxAge, foundation::Error* error);

  // --- Upload bundle queue (ZIVDatabaseQueue.cpp).
  using BundleAndRowID = std::pair<std::unique_ptr<ZIVPBMeasurementBundle>, int64_t>;
  static constexpr size_t kMaxInflatedBundleSize = 64 * 1024 * 1024;
  [[nodiscard]] bool insertBundle(const ZIVPBMeasurementBundle& bundle, bool isRealtime, foundation::Error* error);
  [[nodiscard]] std::optional<std::vector<BundleAndRowID>> queryBundlesWithCountLimit(int64_t countLimit,
                                                                                      int64_t sizeLimit,
                                                                                      foundation::Error* error);
  // The same without the rows of `excludedRowIDs` (bundles already sent); a row that
  // cannot be inflated or decoded is left out and its row ID added to `unreadableRowIDs`
  // (may be null) for the caller to delete.
  [[nodiscard]] std::optional<std::vector<BundleAndRowID>> queryBundlesWithCountLimit(
      int64_t countLimit, int64_t sizeLimit, const std::vector<int64_t>& excludedRowIDs,
      std::vector<int64_t>* unreadableRowIDs, foundation::Error* error);
  // The same bundles handed to `take` one at a time, in the same order, as each is read
  // and counted, so that a caller that lets each go holds one bundle at a time. Each is
  // read with its events kept as their stored bytes (SplitBundle), the retry count set in
  // its fields; the same rows are read, counted and found unreadable as by the query above.
  // Both read the rows one at a time and stop at the size limit, whatever the count limit:
  // the read holds the bundles within the limit and one row more. `take` runs while the
  // read is under way and must not use this database. NO (with `error`) when the query
  // fails; bundles may have been handed over before the failure then.
  using SplitBundleAndRowID = std::pair<SplitBundle, int64_t>;
  [[nodiscard]] bool visitBundlesWithCountLimit(int64_t countLimit, int64_t sizeLimit,
                                                const std::vector<int64_t>& excludedRowIDs,
                                                std::vector<int64_t>* unreadableRowIDs,
                                                const std::function<void(SplitBundleAndRowID bundle)>& take,
                                                foundation::Error* error);
  [[nodiscard]] std::optional<std::vector<BundleAndRowID>> queryBundlesWithRowIDs(const std::vector<int64_t>& rowIDs,
                                                                                  foundation::Error* error);
  [[nodiscard]] bool deleteBundlesWithRowIDs(const std::vector<int64_t>& rowIDs, foundation::Error* error);
  [[nodiscard]] bool incrementRetryCounterForBundlesWithIDs(const std::vector<int64_t>& rowIDs,
                                                            foundation::Error* error);
  // true swept, false not due, nothing (with the error) failed.
  [[nodiscard]] std::optional<bool> maybeDeleteStaleData(foundation::Error* error);
  [[nodiscard]] bool deleteStaleBundlesOlderThanMaxAge(double maxAge, foundation::Error* error);
  [[nodiscard]] std::optional<bool> isQueuedBundleTableEmpty(foundation::Error* error);
  [[nodiscard]] std::optional<bool> containsRealtimeBundlesWithError(foundation::Error* error);
  [[nodiscard]] std::optional<double> queryLatestBundleTime(foundation::Error* error);

  // --- App metadata, day counters, stored configuration (ZIVDatabaseMetadata.cpp).
  [[nodiscard]] std::optional<ZIVAppMetadata> queryAppMetadata(foundation::Error* error);
  [[nodiscard]] bool updateAppMetadata(const ZIVAppMetadata& metadata, foundation::Error* error);
  [[nodiscard]] std::optional<ZIVDailyCounts> dailyCounts(foundation::Error* error);
  [[nodiscard]] bool updateDailyCounts(const ZIVDailyCounts& counts, foundation::Error* error);
  // floor((now - midnightOffset) / 86400).
  int32_t currentDay();
  [[nodiscard]] bool updateRemoteConfig(const ZIVPBMeasurementConfig& config, foundation::Error* error) override;
  [[nodiscard]] bool updateRemoteConfigSuccessfulTimestamp(double timestamp, foundation::Error* error);
  // The stored configuration; nullptr without an error when none is stored.
  [[nodiscard]] std::unique_ptr<ZIVPBMeasurementConfig> queryMeasurementConfigWithError(
      foundation::Error* error) override;
  // nullopt without an error when never stored.
  [[nodiscard]] std::optional<double> lastRemoteConfigUpdateTimestamp(foundation::Error* error) override;
  // The store's after-commit hook.
  void runAfterCommit(std::function<void()> effect) override;

  // --- Event counters, table events (ZIVDatabaseEventAggregates.cpp). At most 1000 rows.
  // Rows whose name does not start with "_".
  [[nodiscard]] std::optional<int64_t> publicEventCount(foundation::Error* error);
  [[nodiscard]] std::optional<std::vector<ZIVEventAggregates>> allEventAggregates(foundation::Error* error);
  // Nothing without an error when the name is not stored.
  [[nodiscard]] std::optional<ZIVEventAggregates> eventAggregatesWithName(const std::string& name,
                                                                          foundation::Error* error);
  // Inserts or replaces the row of the record's name; a new name in a full table is code 2.
  [[nodiscard]] bool updateEventAggregates(const ZIVEventAggregates& aggregates, foundation::Error* error);
  // current_session_count = 0 in every row.
  [[nodiscard]] bool clearCurrentSessionCounts(foundation::Error* error);

  // --- User properties, table user_attributes (ZIVDatabaseUserAttributes.cpp). At most
  // 1000 rows.
  [[nodiscard]] std::optional<int64_t> publicUserAttributeCount(foundation::Error* error);
  [[nodiscard]] std::optional<int64_t> userAttributeCountForOrigin(const std::string& origin, foundation::Error* error);
  [[nodiscard]] std::optional<bool> containsUserAttributeWithName(const std::string& name, foundation::Error* error);
  // nullptr without an error when the name is not stored (or its row no longer converts).
  [[nodiscard]] std::shared_ptr<ZIVUserAttribute> userAttributeWithName(const std::string& name,
                                                                        foundation::Error* error);
  // The properties named "_ltv_" followed by anything ("_" and "%" match only themselves),
  // most recently set first; nothing when a row does not convert.
  [[nodiscard]] std::optional<std::vector<std::shared_ptr<ZIVUserAttribute>>> allLifetimeValueUserAttributes(
      foundation::Error* error);
  // Every property (rowid order); without `includingInternal`, those an app may see:
  // not starting with "_", without a reserved prefix, not a public alias of an internal
  // name. Nothing with the error when the read fails. Every event asks: the records read
  // are kept (see ZIVKeptFacts) until their table changes or another connection commits.
  [[nodiscard]] std::optional<std::vector<std::shared_ptr<ZIVUserAttribute>>> userAttributesIncludingInternal(
      bool includingInternal, foundation::Error* error);
  // Inserts or replaces the row of the property's name. Refused, with nothing written: a
  // missing record or empty origin (code 3), an empty name, an empty string value or an
  // array value (code 1).
  [[nodiscard]] bool updateUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute, foundation::Error* error);
  [[nodiscard]] bool deleteUserAttributeWithName(const std::string& name, foundation::Error* error);

  // --- Audience filters and results (ZIVDatabaseAudienceFilters.cpp). No row limits.
  // Audience id -> its result; nothing with the error when the read fails.
  [[nodiscard]] std::optional<std::map<int32_t, ZIVFilterResult>> allFilterResults(foundation::Error* error);
  // Nothing without an error when the audience has no row.
  [[nodiscard]] std::optional<ZIVFilterResult> filterResultForAudienceID(int32_t audienceID, foundation::Error* error);
  // Upserts each in order; the first bad element stops (earlier rows stay). Empty
  // previous results are stored as NULL.
  [[nodiscard]] bool updateFilterResults(const std::vector<ZIVFilterResult>& results, foundation::Error* error);
  [[nodiscard]] bool deleteFilterResults(const std::vector<ZIVFilterResult>& results, foundation::Error* error);
  // The audience ids of both filter tables.
  [[nodiscard]] std::optional<std::vector<int32_t>> allAudienceIDs(foundation::Error* error);
  // A stored filter row as a read hands it over: `data` (the encoded filter message) points
  // into the statement and lives only during the call.
  struct AudienceFilterRow {
    int32_t audienceID = 0;
    int32_t filterID = 0;
    std::span<const uint8_t> data;
  };
  using AudienceFilterRowReader = std::function<void(const AudienceFilterRow& row)>;
  // The filter rows of one event or property name in table order, one prepared statement,
  // without looking at their messages. False with the error when the read fails or the
  // name is empty (the errors of eventFiltersForEventName / propertyFiltersForPropertyName).
  [[nodiscard]] bool readEventFilterRows(const std::string& eventName, const AudienceFilterRowReader& row,
                                         foundation::Error* error);
  [[nodiscard]] bool readPropertyFilterRows(const std::string& propertyName, const AudienceFilterRowReader& row,
                                            foundation::Error* error);
  // The same rows as records; the flags of each filter come from its stored message.
  [[nodiscard]] std::optional<std::vector<ZIVEventFilter>> eventFiltersForEventName(const std::string& eventName,
                                                                                    foundation::Error* error);
  [[nodiscard]] std::optional<std::vector<ZIVPropertyFilter>> propertyFiltersForPropertyName(
      const std::string& propertyName, foundation::Error* error);
  // Audience id -> the ids of its filters whose session_scoped column is 1.
  [[nodiscard]] std::optional<std::map<int32_t, std::vector<int32_t>>> allSessionScopedFilters(
      foundation::Error* error);
  [[nodiscard]] bool updateEventFilters(const std::vector<ZIVEventFilter>& filters, foundation::Error* error);
  [[nodiscard]] bool updatePropertyFilters(const std::vector<ZIVPropertyFilter>& filters, foundation::Error* error);
  // All or none: one transaction (or the caller's) around one delete per filter.
  [[nodiscard]] bool deleteEventFilters(const std::vector<ZIVEventFilter>& filters, foundation::Error* error);
  [[nodiscard]] bool deletePropertyFilters(const std::vector<ZIVPropertyFilter>& filters, foundation::Error* error);
  [[nodiscard]] bool deleteAllEventFilters(foundation::Error* error);
  [[nodiscard]] bool deleteAllPropertyFilters(foundation::Error* error);

  // --- Conditional user properties, de-duplication, complex events
  // (ZIVDatabaseConditional.cpp).
  // Every read of conditional properties deletes a row that does not read back (a name or
  // origin that is not a non-empty text, a value that is not a text or a number, a stored
  // event that no longer decodes; 1/kZIVConditionalUserPropertyCannotRead), with the user property of an active
  // one whose name reads, and answers the others; it fails only when such a deletion fails.
  // Nothing without an error when the name is not stored (or its row could not be read).
  [[nodiscard]] std::optional<ZIVConditionalUserProperty> conditionalUserPropertyWithName(const std::string& name,
                                                                                          foundation::Error* error);
  // Replaces the whole row of the name (at most 1000 rows). Refused, with nothing
  // written: a missing record, empty name or origin or missing value (code 3), an array
  // value (code 1).
  [[nodiscard]] bool updateConditionalUserProperty(const ZIVConditionalUserProperty* property,
                                                   foundation::Error* error);
  [[nodiscard]] bool deleteConditionalUserPropertyWithName(const std::string& name, foundation::Error* error);
  // Pending properties whose trigger timeout has passed (either way from now).
  [[nodiscard]] std::optional<std::vector<ZIVConditionalUserProperty>> timedOutConditionalUserPropertiesWithError(
      foundation::Error* error);
  // Active properties whose time to live has passed.
  [[nodiscard]] std::optional<std::vector<ZIVConditionalUserProperty>> expiredConditionalUserPropertiesWithError(
      foundation::Error* error);
  // Pending properties waiting for `eventName` whose trigger timeout has not passed.
  [[nodiscard]] std::optional<std::vector<ZIVConditionalUserProperty>> triggeredConditionalUserPropertiesWithEventName(
      const std::string& eventName, foundation::Error* error);
  // Properties whose name starts with `prefix` and whose origin matches `origin` (LIKE,
  // ASCII case folded; "_" and "%" match only themselves); an empty argument does not
  // filter. No defined order.
  [[nodiscard]] std::optional<std::vector<ZIVConditionalUserProperty>> conditionalUserPropertiesWithPrefix(
      const std::string& prefix, const std::string& origin, foundation::Error* error);
  // true when new (and now stored, the newest 1000 kept), false when seen or empty.
  [[nodiscard]] std::optional<bool> insertIfNotDuplicatePurchaseFingerprint(const std::string& fingerprint,
                                                                            foundation::Error* error);
  // Forgets a stored purchase fingerprint (one bound statement); true also when there was
  // none.
  [[nodiscard]] bool deletePurchaseFingerprint(const std::string& fingerprint, foundation::Error* error);
  // The same for subscriptions, without trimming.
  [[nodiscard]] std::optional<bool> insertIfNotDuplicateSubscriptionID(const std::string& subscriptionID,
                                                                       foundation::Error* error);
  // Keeps the newest 1000 subscriptions; the number deleted.
  [[nodiscard]] std::optional<int64_t> deleteSubscriptionsOverLimit(foundation::Error* error);
  // The parked main event with its count of children still to process; nothing without
  // an error when the id is not stored.
  using MainEventAndChildCount = std::pair<std::shared_ptr<ZIVEvent>, int64_t>;
  [[nodiscard]] std::optional<MainEventAndChildCount> mainEventAndChildCountPairWithEventID(int64_t eventID,
                                                                                            foundation::Error* error);
  [[nodiscard]] bool updateComplexEventForAudienceEvaluationWithEventID(int64_t eventID, int64_t childEventCount,
                                                                        const std::shared_ptr<ZIVEvent>& mainEvent,
                                                                        foundation::Error* error);
  [[nodiscard]] bool deleteComplexEventForAudienceEvaluationWithEventID(int64_t eventID, foundation::Error* error);

  // The encoded Event message with its name; nothing when it cannot be encoded.
  [[nodiscard]] static std::optional<ZIVBytes> blobForEvent(const ZIVEvent& event);
  // The event of a stored blob; nullptr with code 2 when it is not bytes or not an event.
  [[nodiscard]] static std::shared_ptr<ZIVEvent> eventFromBlob(const ZIVSqlValue& blob, foundation::Error* error);

  // --- Facts kept between events (ZIVDatabaseKeptFacts.cpp): the answers of the queries
  // named in ZIVUploadScheduleFacts, and whether conditional_properties holds a row, read
  // by those queries once and then kept while only this connection's raw-event inserts
  // change their tables (see ZIVKeptFacts). Outside a transaction each call first reads
  // PRAGMA data_version, so another connection's commit sends it back to the queries;
  // inside a transaction the queries answer and nothing is kept.
  ZIVUploadScheduleFacts uploadScheduleFacts();
  [[nodiscard]] std::optional<bool> hasConditionalUserProperties(foundation::Error* error);

  // One event's worth of kept answers: while a pass is open, a look at the data version
  // outside a transaction holds until the next one, and every transaction looks again as
  // it begins (inside it, where the look costs no lock). An event then costs one look
  // outside a transaction, not one per answer. What another connection commits after the
  // pass's last look is seen at the next look: by the next transaction or the next pass
  // at the latest, so the answers within a pass are those of the moment of that look plus
  // this connection's own changes. Nests; the database outlives it.
  class KeptFactsPass {
   public:
    explicit KeptFactsPass(std::shared_ptr<ZIVDatabase> database);
    ~KeptFactsPass();
    KeptFactsPass(const KeptFactsPass&) = delete;
    KeptFactsPass& operator=(const KeptFactsPass&) = delete;

   private:
    std::shared_ptr<ZIVDatabase> database_;
  };

  // --- Test hooks.
  // The `n`th store step from now fails, also across the next
  // (re)initialisation's new store.
  void failStepForTesting(int n) {
    pendingStepFailure_ = n;
    store_->failStepForTesting(n);
  }

 private:
  // Whether kept facts may answer now (see above).
  bool keptFactsUsable();
  // Whether kept rows that any change of their table forgets (the user properties) may
  // answer now: also inside a transaction, with one data-version look per transaction.
  bool keptRowsUsable();
  // Reads PRAGMA data_version into the kept facts; false when they may not be kept.
  bool lookAtDataVersion();
  // Remembers a look's answer for the open transaction and the open pass.
  void noteVersionCheck(bool usable);
  // The data-version answer outside a transaction: a new look, or the pass's last one.
  bool versionUsableOutsideTransactions();
  // Makes store_ on path_, its changes heard by the kept facts.
  void makeStore();
  // The write behind updateDailyCounts.
  [[nodiscard]] bool writeDailyCounts(const ZIVDailyCounts& counts, foundation::Error* error);
  ZIVDatabase(std::string path, std::shared_ptr<ZIVPersistedConfig> persistedConfig,
              ZIVSqliteStore::FileSystem fileSystem);
  [[nodiscard]] bool deleteDatabaseFiles(const std::string& context);
  [[nodiscard]] std::optional<bool> booleanQuery(const ZIVSqlText& query, const ZIVSqlValues& values,
                                                 foundation::Error* error);
  [[nodiscard]] std::optional<BundleAndRowID> bundleAndRowIDFromRow(const ZIVRecord& row, foundation::Error* error);
  // The query of the queue's rows an upload reads, with its values: at most `countLimit`,
  // oldest first, but those of `excludedRowIDs`; columns rowid, data, retry_count.
  static std::pair<ZIVSqlText, ZIVSqlValues> queueRowsForUploadQuery(int64_t countLimit,
                                                                    const std::vector<int64_t>& excludedRowIDs);
  double now() const;
  [[nodiscard]] std::optional<std::vector<ZIVConditionalUserProperty>> conditionalUserPropertiesWithCondition(
      const ZIVSqlText& condition, const ZIVSqlValues& parameterValues, foundation::Error* error);
  // Logs `cause` and deletes the row, with the user property of an active one whose name reads.
  [[nodiscard]] bool deleteUnreadableConditionalUserProperty(const ZIVRecord& row, const foundation::Error& cause,
                                                             foundation::Error* error);
  // Runs `work` inside the caller's transaction, or in one of its own.
  [[nodiscard]] bool inOneTransaction(const std::function<bool()>& work, foundation::Error* error);
  [[nodiscard]] bool deleteFiltersInOneTransaction(ZIVIdentifier table,
                                                   const std::vector<const ZIVAudienceFilter*>& filters,
                                                   foundation::Error* error);

  std::string path_;
  std::shared_ptr<ZIVPersistedConfig> persistedConfig_;
  ZIVSqliteStore::FileSystem fileSystem_;
  std::unique_ptr<ZIVSqliteStore> store_;
  ZIVKeptFacts kept_;
  uint64_t versionCheckedIn_ = 0;  // the transaction whose data version keptRowsUsable read
  bool versionUsableInTransaction_ = false;
  int passDepth_ = 0;                      // open KeptFactsPass objects
  std::optional<bool> passVersionUsable_;  // the open pass's last look
  int pendingStepFailure_ = 0;
  uint64_t generation_ = 0;
};

// --- Template definitions.

template <class T>
std::optional<std::vector<T>> ZIVDatabase::allDataTypesFromTableWithName(ZIVIdentifier table, int64_t tableLimit,
                                                                         foundation::Error* error,
                                                                         const Converter<T>& convert) {
  if (!convert) {
    if (error) *error = {"com.vorare.zoz.measurement.ErrorDomain", 1, "Received nil block to get all data types", {}};
    return std::nullopt;
  }
  auto rows = store_->recordsForQuery("SELECT rowid, * FROM "_sql + ZIVSqlText(table) + " ORDER BY rowid LIMIT ?"_sql,
                                      {tableLimit}, error);
  if (!rows) return std::nullopt;
  std::vector<T> records;
  for (const auto& row : *rows) {
    if (auto record = convert(row, error)) records.push_back(std::move(*record));
  }
  return records;
}

template <class T>
std::optional<std::vector<T>> ZIVDatabase::dataTypesFromTableWithName(ZIVIdentifier table, ZIVIdentifier column,
                                                                      const ZIVSqlValue& value,
                                                                      foundation::Error* error,
                                                                      const Converter<T>& convert) {
  auto fail = [&](int64_t code, const char* message) {
    if (error) *error = {"com.vorare.zoz.measurement.ErrorDomain", code, message, {}};
    return std::nullopt;
  };
  if (!convert) return fail(2, "Received nil block to create data type from table");
  auto rows = store_->recordsForQuery(
      "SELECT rowid, * FROM "_sql + ZIVSqlText(table) + " WHERE "_sql + ZIVSqlText(column) + " = ?"_sql, {value}, error);
  if (!rows) return std::nullopt;
  std::vector<T> records;
  for (const auto& row : *rows) {
    if (auto record = convert(row, error)) records.push_back(std::move(*record));
  }
  if (!rows->empty() && records.empty()) return fail(2, "Failed to initialize data types from dictionaries");
  return records;
}

}  // namespace analytics
