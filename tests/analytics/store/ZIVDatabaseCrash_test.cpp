#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "analytics/config/ZIVDigest.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

// A child process stores events the way the engine does (one transaction per event:
// metadata, the absolute limit, the raw event) and reports each committed event's number
// through a pipe; it is killed at arbitrary moments. Every reopen must pass the integrity
// check and hold exactly events 1..n, with n the last reported number or one more, each
// decoding whole.
TEST_F(DatabaseTest, KilledWhileStoringEventsKeepsEveryCommittedEvent) {
  open();
  database_.reset();  // closed before forking: a connection must not cross a fork
  std::mt19937 random(20260101);
  int64_t lastEvent = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      auto database = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, nullptr, nullptr);
      if (!database) _exit(2);
      auto metadata = metadataBundle();
      int64_t fingerprint = ziv_64LSBMD5(*metadata->protoBuffer());
      for (int64_t number = lastEvent + 1;; ++number) {
        auto event = testEvent("e", 1767225600.0 + static_cast<double>(number), number);
        bool stored = database->performTransaction([&] {
          return database->insertIfNotExistsRawEventMetadata(*metadata, nullptr) &&
                 database->deleteRawEventsOverAbsoluteLimit(nullptr).has_value() &&
                 database->insertRawEvent(event, fingerprint, false, nullptr);
        });
        if (!stored) _exit(3);
        if (write(fds[1], &number, sizeof number) != sizeof number) _exit(4);
      }
    }
    close(fds[1]);
    usleep(30000 + random() % 120000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    int64_t reported = lastEvent, value;
    while (read(fds[0], &value, sizeof value) == sizeof value) reported = value;
    close(fds[0]);

    auto& database = open();  // validates the file's integrity
    auto rows = database.store().recordsForQuery("SELECT rowid, * FROM raw_events ORDER BY rowid"_sql, {}, nullptr);
    ASSERT_TRUE(rows);
    int64_t expected = 0;
    for (const auto& row : *rows) {
      auto data = database.rawEventDataFromDictionary(row, nullptr);
      ASSERT_TRUE(data) << "row " << expected + 1 << " does not decode";
      EXPECT_EQ(data->rawEvent()->parameters()->at("count")->int64Value(), ++expected);
    }
    EXPECT_TRUE(expected == reported || expected == reported + 1) << expected << " vs " << reported;
    lastEvent = expected;
    database_.reset();
  }
  EXPECT_GT(lastEvent, 0);
}

}  // namespace
}  // namespace analytics::testing
