// The running program's experiments: the `tallify` binary against the loopback
// measurement service, and with the shipped service-info plist.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

using analytics::testing::Answer;
using analytics::testing::MeasurementService;
namespace wire = analytics::testing::wire;
namespace fs = std::filesystem;

// The sdk name that rowIn matches rows against; the service's snapshot and the checked request
// carry it too.
constexpr const char* kSDK = "dud_ovozozivada";

// Compresses in a single Z_FINISH call. The output buffer is sized by deflateBound plus 32 bytes,
// so all the input fits, and is then cut to total_out. Window bits of 31 (15 + 16) give a gzip
// wrapper, not zlib's.
std::string gzipped(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

using testsupport::TallifyProcess;

// Rows of the experiments database read with sqlite3 directly: (table, sdk_name,
// manually_activated or -1 for NULL, the blob).
struct Row {
  std::string table;
  std::string sdk;
  // -1 when manually_activated is NULL, otherwise the column's value.
  int64_t mark;
  std::string blob;
};

// Returns nullopt when the file is missing, cannot be opened, or any of the three tables cannot be
// prepared (for example, before the program has created it). Polling callers therefore treat a
// database that is only partly made as not ready yet.
std::optional<std::vector<Row>> readRows(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  sqlite3* db = nullptr;
  // Closes the handle even on failure, since the open may still have allocated it.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  // A write lock held by the running program makes reads wait up to 2 s instead of failing
  // straight away.
  sqlite3_busy_timeout(db, 2000);
  std::vector<Row> rows;
  bool ok = true;
  for (const char* table : {"pending_snapshot_table", "activated_snapshot_table", "launched_snapshot_table"}) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT sdk_name, manually_activated, snapshotProto FROM ") + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ok = false;
      break;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const int64_t mark = sqlite3_column_type(statement, 1) == SQLITE_NULL ? -1 : sqlite3_column_int64(statement, 1);
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, 2));
      // A NULL name or blob becomes an empty string.
      rows.push_back({table, name ? name : "", mark,
                      blob ? std::string(blob, static_cast<size_t>(sqlite3_column_bytes(statement, 2))) : ""});
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  if (!ok) return std::nullopt;
  return rows;
}

// Gives the first row of `table` whose sdk name is kSDK, or nullopt when the file is unreadable or
// has no such row.
std::optional<Row> rowIn(const fs::path& file, const std::string& table) {
  auto rows = readRows(file);
  if (!rows) return std::nullopt;
  for (const Row& row : *rows) {
    if (row.table == table && row.sdk == kSDK) return row;
  }
  return std::nullopt;
}

// Paths inside the program's home where the analytics library keeps its experiments database and
// suite preferences.
class ExperimentsRunningProgram : public testsupport::ProgramHomeTest {
 protected:
  fs::path databaseFile() const {
    return home_ / "Library/Application Support/Vorare/Measurement/vorare_experimentation_database.sql";
  }
  fs::path suiteFile() const { return home_ / "Library/Preferences/ZIVExperimentSuiteName.plist"; }
};

TEST_F(ExperimentsRunningProgram, FetchesStoresAndActivatesFromTheService) {
  MeasurementService service;
  // One snapshot for kSDK holding experiment 42 with one flag set to 1; the stored blob is later
  // checked for the 42.
  const std::string answer = wire::encode(wire::Message("ExperimentResponse")
                                              .add(1, wire::Message("Snapshot")
                                                          .add(1, kSDK)
                                                          .add(2, wire::Message("Experiment")
                                                                      .add(1, int64_t{42})
                                                                      .add(2, wire::Message("Flag")
                                                                                  .add(1, "redundant_engagement_removal_enabled")
                                                                                  .add(2, int64_t{1})))));
  // Every POST to /sdk-exp gets this gzipped answer with status 200.
  service.setDefault("POST", "/sdk-exp", Answer{200, {}, gzipped(answer)});
  // Resources that point the program at the loopback service and its CA file; their environment is
  // given to both starts.
  auto resources = testsupport::resourcesForService(root_ / "resources", service.baseURL(), service.caFile());
  ASSERT_TRUE(resources);
  const std::vector<std::string> environment = resources->environment;
  {
    TallifyProcess program(home_, {}, environment);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(service.waitFor([](const auto& requests) {
      for (const auto& request : requests) {
        if (request.method == "POST" && request.path == "/sdk-exp") return true;
      }
      return false;
    }));
    // Decodes the first fetch. Field 1 must carry "ios" and 10000 in fields 1 and 7, and field 2
    // must hold exactly one entry naming kSDK.
    auto request = wire::decode("ExperimentRequest", service.requestsTo("POST", "/sdk-exp")[0].body);
    ASSERT_TRUE(request);
    ASSERT_NE(request->message(1), nullptr);
    EXPECT_EQ(request->message(1)->string(1), "ios");
    EXPECT_EQ(request->message(1)->integer(7), 10000);
    ASSERT_EQ(request->messages(2).size(), 1u);
    EXPECT_EQ(request->messages(2)[0]->string(1), kSDK);
    // Stored as a pending row marked for the configuration's own activation.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      auto pending = rowIn(databaseFile(), "pending_snapshot_table");
      auto activated = rowIn(databaseFile(), "activated_snapshot_table");
      // Either state passes, since the same run may activate the snapshot before the poll sees it
      // pending.
      return (pending && pending->mark == 1) || activated;
    }));
  }
  // At the latest the next start activates it.
  TallifyProcess again(home_, {}, environment);
  ASSERT_TRUE(again.started());
  ASSERT_TRUE(testsupport::waitUntil([&] { return rowIn(databaseFile(), "activated_snapshot_table").has_value(); }));
  again.stop();
  // Read again after the stop, so the check sees the state the run left behind.
  auto activated = rowIn(databaseFile(), "activated_snapshot_table");
  ASSERT_TRUE(activated);
  auto snapshot = wire::decode("Snapshot", activated->blob);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->messages(2).size(), 1u);
  EXPECT_EQ(snapshot->messages(2)[0]->integer(1), 42);
  // Activation moves the snapshot: no pending row is left for kSDK.
  EXPECT_FALSE(rowIn(databaseFile(), "pending_snapshot_table"));
}

TEST_F(ExperimentsRunningProgram, WithTheShippedPlistNothingIsFetched) {
  // No service environment, so the shipped plist is used.
  TallifyProcess program(home_, {}, {});
  ASSERT_TRUE(program.started());
  // Waits until all three tables can be read, which means the database has been made.
  ASSERT_TRUE(testsupport::waitUntil([&] { return readRows(databaseFile()).has_value(); }));
  // What it decided about fetching, before the stop could end the run first.
  ASSERT_TRUE(program.waitForOutput("No measurement service. Experiments are not fetched")) << program.output();
  program.stop();
  auto rows = readRows(databaseFile());
  ASSERT_TRUE(rows);
  // Nothing was fetched, so no table has any row at all.
  EXPECT_TRUE(rows->empty());
  // The suite preferences may not exist; when they do, they must record no successful fetch.
  if (fs::exists(suiteFile())) {
    auto bytes = foundation::FileManager::contentsAtPath(suiteFile().string());
    auto plist = bytes ? foundation::PropertyListSerialization::propertyListWithData(*bytes) : std::nullopt;
    ASSERT_TRUE(plist && plist->asDictionary());
    EXPECT_EQ(plist->asDictionary()->count("ZIVExperimentFetchSuccessTimestamp"), 0u);
  }
}

}  // namespace
}  // namespace tallify
