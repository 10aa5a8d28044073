// Audience results under kill -9 while bundling: the results a bundle carries and the
// results stored for the next bundle are written in one transaction, so whatever moment
// the process dies at, the stored results are those of the newest queued bundle.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>

#include "analytics/audiences/InstallAudiences.h"
#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZIVExtensions.h"
#include "platform/foundation/AppHome.h"
#include "platform/hostframework/RAVApp.h"
#include "tests/analytics/audiences/AudienceEngineTestSupport.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/support/ChildTest.h"
#include "tests/support/SqliteIntegrity.h"
#include "tests/support/TemporaryAppHome.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;

constexpr const char* kAudienceKillHome = "TALLIFY_TEST_AUDIENCE_KILL_HOME";
constexpr const char* kAudienceKillPipe = "TALLIFY_TEST_AUDIENCE_KILL_PIPE";
constexpr const char* kAudienceKillClock = "TALLIFY_TEST_AUDIENCE_KILL_CLOCK";

// Audience 1: "level_up" with "score" above 10; a dynamic session-scoped count above 2;
// a sequence filter on "level_up"; "tier" equal to "gold".
std::vector<std::unique_ptr<ZIVPBAudience>> bundlingKillAudiences() {
  auto score = numberFilter(2, "10");
  auto scoreParameter = valueFilter(nullptr, score.get(), "score");
  auto scoreFilter = eventFilter(0, "level_up", {scoreParameter.get()});
  auto count = numberFilter(2, "2");
  auto countFilter = eventFilter(1, "level_up", {}, count.get(), {.sessionScoped = true, .dynamic = true});
  auto sequenceFilter = eventFilter(2, "level_up", {}, nullptr, {.sequence = true});
  auto gold = stringFilter(5, "gold", true);
  auto goldValue = valueFilter(gold.get(), nullptr);
  auto tierFilter = propertyFilter(3, "tier", goldValue.get());
  std::vector<std::unique_ptr<ZIVPBAudience>> audiences;
  audiences.push_back(audience(1, {scoreFilter.get(), countFilter.get(), sequenceFilter.get()}, {tierFilter.get()}));
  return audiences;
}

// Runs only in a process started by the test below: starts the library with audiences as
// the host does, in the given home and on a clock of its own (one second per round), and
// in a loop logs events, sets a user property now and then, and bundles, reporting each
// round's number through the pipe once its bundling pass has committed.
TEST(AudiencesBundlingKillTest, ChildBundlesUntilKilled) {
  const char* home = std::getenv(kAudienceKillHome);
  if (!home) GTEST_SKIP() << "runs as a child of KilledWhileBundlingKeepsTheResultsOfTheNewestBundle";
  const int pipe = std::atoi(std::getenv(kAudienceKillPipe));
  auto clock = std::make_shared<foundation::ManualClock>(
      foundation::Date::fromTimeIntervalSince1970(std::atof(std::getenv(kAudienceKillClock))));
  foundation::Clock::setCurrent(clock);
  foundation::AppHome::setCurrent(home);
  ZIVExtensions extensions;
  addAudiences(extensions);
  ZIVExtensions::install(std::move(extensions));
  loadLibrary();
  hostframework::RAVOptions options;
  options.vorareAppID = "1:1:ios:audience-kill";
  hostframework::RAVApp::configureWithOptions(options);
  dispatch::runUntilIdle();
  auto engine = ZIVMeasurement::currentInstance();
  ASSERT_TRUE(engine);
  auto onWorker = [&](const std::function<bool()>& work) {
    bool done = false;
    engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [&] { done = work(); });
    return done;
  };
  ASSERT_TRUE(onWorker([&] {
    auto evaluator = engine->state().audiences;
    return evaluator && evaluator->updateAudiences(bundlingKillAudiences());
  }));
  for (int64_t n = 1;; ++n) {
    clock->advance(1);
    ZEDEzodurure::logEventWithName("level_up", {{"score", PlistValue(n % 20)}});
    if (n % 3 == 0) ZEDEzodurure::setUserPropertyString(PlistValue(std::string(n % 2 ? "gold" : "silver")), "tier");
    ZEDEzodurure::logEventWithName("level_up", {{"score", PlistValue(n % 7)}});
    dispatch::runUntilIdle();
    if (onWorker([&] { return ZIVBundler(*engine).bundleRawEvents(); })) {
      if (::write(pipe, &n, sizeof n) != sizeof n) std::_Exit(4);
    }
  }
}

// The current results of the newest queued bundle's leaves, by audience.
std::map<int64_t, UploadedLeaf::Data> newestQueuedResults(ZIVDatabase& database) {
  std::map<int64_t, UploadedLeaf::Data> results;
  auto rows = database.store().recordsForQuery("SELECT data FROM queue ORDER BY rowid DESC LIMIT 1"_sql, {}, nullptr);
  EXPECT_TRUE(rows && rows->size() == 1u) << "no queued bundle";
  if (!rows || rows->empty()) return results;
  const auto* data = zivBytesAt(rows->front(), "data");
  auto inflated = data ? gunzip(*data) : std::nullopt;
  EXPECT_TRUE(inflated);
  if (!inflated) return results;
  std::string error;
  auto bundle = wire::decode("MeasurementBundle", *inflated, &error);
  EXPECT_TRUE(bundle) << error;
  if (!bundle) return results;
  for (const auto& leaf : UploadedLeaf::of(*bundle)) results[leaf.audienceID] = leaf.current;
  return results;
}

// The stored current results with an answer (those a bundle carries), by audience.
std::map<int64_t, UploadedLeaf::Data> storedCurrentResults(ZIVDatabase& database) {
  std::map<int64_t, UploadedLeaf::Data> results;
  auto stored = database.allFilterResults(nullptr);
  EXPECT_TRUE(stored);
  for (const auto& [audienceID, result] : stored.value_or(std::map<int32_t, ZIVFilterResult>{})) {
    const auto& bytes = result.currentResults();
    std::string error;
    auto message = wire::decode("ResultData", std::string(bytes.begin(), bytes.end()), &error);
    EXPECT_TRUE(message) << "audience " << audienceID << ": " << error;
    if (!message) continue;
    auto data = UploadedLeaf::readData(*message);
    if (std::any_of(data.status.begin(), data.status.end(), [](uint64_t word) { return word != 0; })) {
      results[audienceID] = std::move(data);
    }
  }
  return results;
}

TEST(AudiencesBundlingKillTest, KilledWhileBundlingKeepsTheResultsOfTheNewestBundle) {
  testsupport::ScopedTemporaryAppHome home;
  std::mt19937 random(20261214);
  // Each round's clock starts far past the one before: times never run back.
  const double clockBase = foundation::Clock::current()->now().timeIntervalSince1970();
  int checked = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto spawned = testsupport::spawnTestInChild(
        "AudiencesBundlingKillTest.ChildBundlesUntilKilled",
        {std::string(kAudienceKillHome) + "=" + home.root().string(),
         std::string(kAudienceKillPipe) + "=" + std::to_string(fds[1]),
         std::string(kAudienceKillClock) + "=" + std::to_string(clockBase + 1e6 * round)},
        true);
    ::close(fds[1]);
    ASSERT_TRUE(spawned);
    // Killed only after its first committed pass, then after a random number of further
    // passes, wherever in the next one it is then.
    auto reported = testsupport::readReportedNumber(fds[0], std::chrono::seconds(120));
    const int further = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; reported && i < further; ++i) {
      auto next = testsupport::readReportedNumber(fds[0], std::chrono::seconds(60));
      if (!next) break;
      reported = next;
    }
    ::kill(*spawned, SIGKILL);
    int status = 0;
    ::waitpid(*spawned, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(reported) << "the child committed no bundling pass";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child stopped by itself: " << status;

    const std::string path = applicationSupportPath(ZIVMeasurement::kDatabaseName);
    ASSERT_EQ(testsupport::sqliteIntegrity(path), "ok");
    foundation::Error error;
    auto database = ZIVDatabase::initWithDatabaseName(ZIVMeasurement::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(database) << error.localizedDescription;
    const auto bundled = newestQueuedResults(*database);
    EXPECT_FALSE(bundled.empty()) << "the newest bundle carries no audience results";
    EXPECT_TRUE(storedCurrentResults(*database) == bundled)
        << "the stored results are not those of the newest queued bundle";
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

}  // namespace
}  // namespace analytics::testing
