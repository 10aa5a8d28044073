#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "analytics/store/ZIVDailyCounts.h"
#include "platform/base/Error.h"

namespace analytics {

class ZIVUserAttribute;

// What the upload schedule asks of the measurement database after every event: whether
// the queue and the raw events are empty, their newest times and whether either holds a
// real-time row. Each answer is the query's (ZIVDatabase::isQueuedBundleTableEmpty and
// the others), with the query's error when it failed.
struct ZIVUploadScheduleFacts {
  std::optional<bool> queueEmpty;
  foundation::Error queueEmptyError;
  std::optional<bool> rawEventsEmpty;
  foundation::Error rawEventsEmptyError;
  // Nothing without an error: the table is empty.
  std::optional<double> latestRawEventTime;
  foundation::Error latestRawEventTimeError;
  std::optional<double> latestBundleTime;
  foundation::Error latestBundleTimeError;
  std::optional<bool> realtimeBundles;
  foundation::Error realtimeBundlesError;
  std::optional<bool> realtimeRawEvents;
  foundation::Error realtimeRawEventsError;
};

// The facts ZIVDatabase keeps between events so that an event costs no query for them:
// read once by the queries, then moved along by the raw events this connection inserts,
// and forgotten (read again when next asked) whenever anything else changes their tables:
// another row change through this connection, a change the store cannot name, or a commit
// of another connection (a new PRAGMA data_version). The user properties every event's
// metadata carries, and the day counters every event reads and writes, are kept the same
// way, and forgotten on any change to their table.
// Worker queue only, like the database.
class ZIVKeptFacts {
 public:
  struct Table {
    bool empty = true;
    std::optional<double> latest;  // the newest time; nothing when empty
    bool realtime = false;
  };

  // The store's change observer: forgets what the change may have made wrong. The raw
  // event announced by expectRawEventInsert is the one change that keeps the facts.
  void tableChanged(int operation, std::string_view table);
  // The next row change of raw_events is that insert (its facts follow once it commits).
  void expectRawEventInsert() { expectingRawInsert_ = true; }
  void cancelRawEventInsert() { expectingRawInsert_ = false; }
  // A raw event with this time and real-time mark has been committed.
  void rawEventCommitted(double timestamp, bool realtime);
  // Compares the connection's data version with the one the facts were read under;
  // forgets them all when another connection has committed since.
  // An unreadable version forgets them too, and keeps nothing until it can be read.
  // False when the facts may not be kept (the version unreadable).
  bool checkDataVersion(std::optional<int64_t> version);
  void forgetAll();

  std::optional<Table> rawEvents;
  std::optional<Table> queue;
  std::optional<bool> hasConditionalProperties;
  // Every stored user property in rowid order (the records never change).
  std::optional<std::vector<std::shared_ptr<ZIVUserAttribute>>> userAttributes;
  // The day counters of app_metadata's row, when it names its day; forgotten on any change
  // of app_metadata, and set again by this connection's own write of them.
  std::optional<ZIVDailyCounts> dailyCounts;

 private:
  std::optional<int64_t> dataVersion_;
  bool expectingRawInsert_ = false;
};

}  // namespace analytics
