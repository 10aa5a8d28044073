#include <gtest/gtest.h>

#include "tests/analytics/experiments/ExperimentsTestSupport.h"
#include "tests/support/KilledWriter.h"

namespace analytics::testing {
namespace {

using Table = ZEXDatabase::Table;

class ExperimentsDatabaseCrash : public ExperimentsTest {};

// Where the file stands: 2g-1 while generation g is pending (g-1 activated), 2g once g is
// activated and nothing is pending, 0 for an empty file. Fails the test on any other mix.
int64_t stateOf(ZEXDatabase& database) {
  auto pending = database.fetchAllPendingSnapshots(nullptr);
  auto activated = database.fetchAllActivatedSnapshots(nullptr);
  EXPECT_TRUE(pending && activated);
  if (!pending || !activated || pending->size() > 1 || activated->size() > 1) {
    ADD_FAILURE() << "unreadable or more than one row";
    return -1;
  }
  // Every blob decodes whole: a row whose blob is cut short would have been skipped.
  EXPECT_EQ(database.allDataTypesFromTableWithName(Table::Pending, 10, nullptr)->size(), pending->size());
  EXPECT_EQ(database.allDataTypesFromTableWithName(Table::Activated, 10, nullptr)->size(), activated->size());
  const int32_t activatedID = activated->empty() ? 0 : idsOf((*activated)[0]).at(0);
  if (!activated->empty()) {
    EXPECT_EQ(experimentFlagValue((*activated)[0].flagByName("g").get()), foundation::PlistValue(int64_t{activatedID}));
  }
  if (pending->empty()) return 2 * activatedID;
  const int32_t pendingID = idsOf((*pending)[0]).at(0);
  EXPECT_EQ(activatedID, pendingID - 1) << "pending " << pendingID << " beside activated " << activatedID;
  return 2 * pendingID - 1;
}

// A child stores generation 1, 2, ... of one library's snapshot as pending and activates
// it, each step in its own transaction; it is killed at random moments. Every reopen
// passes the integrity check and holds (pending g, activated g-1) or (activated g alone).
TEST_F(ExperimentsDatabaseCrash, KilledWhileStoringAndActivatingNeverMixesGenerations) {
  int64_t last = 0;
  testsupport::KilledWriter writer;
  writer.write = [&](const std::function<void(int64_t)>& committed) {
    auto database = openDatabase();
    if (!database) return;
    for (int64_t step = stateOf(*database) + 1;; ++step) {
      const int32_t generation = static_cast<int32_t>((step + 1) / 2);
      const ZEXSnapshot snapshot = makeSnapshot("sdk", {{generation, {{"g", generation}}}});
      const bool stored = database->performTransaction([&] {
        if (step % 2 == 1) return database->upsertPendingExperimentSnapshots({snapshot}, nullptr);
        auto pending = database->fetchAllPendingSnapshots(nullptr);
        return pending && pending->size() == 1 &&
               database->activateSnapshot(&(*pending)[0], (*pending)[0].timestamp(), nullptr);
      });
      if (!stored) return;
      committed(step);
    }
  };
  writer.check = [&](int64_t reported) {
    auto database = openDatabase();  // the store's open checks the file's integrity
    ASSERT_NE(database, nullptr);
    const int64_t state = stateOf(*database);
    EXPECT_TRUE(state == reported || state == reported + 1) << state << " vs " << reported;
    last = state;
  };
  testsupport::killMidWrite(8, 20261213, writer);
  EXPECT_GT(last, 0);
}

}  // namespace
}  // namespace analytics::testing
