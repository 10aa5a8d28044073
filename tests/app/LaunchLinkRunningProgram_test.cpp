// The running program opened with a link: `tallify --open-url ...` in a fresh home, the
// campaign event it stores read by a second connection while or after it runs.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadMessages.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {
namespace launchlinkprogram {

namespace fs = std::filesystem;

constexpr const char* kCampaignQuery = "utm_source=news&utm_medium=mail&utm_campaign=spring";
constexpr const char* kDeferredDeepLinkPath = "/pagead/conversion/app/deeplink";
// The stored-link keys of the application's own defaults.
constexpr const char* kStoredLinkKeys[] = {"/vorare/measurement/deep_link",
                                           "/vorare/measurement/deep_link_timestamp_seconds"};

using testsupport::waitUntil;
using testsupport::TallifyProcess;

// A stored event of the measurement database: its name, its time and its parameters in
// text.
struct LinkedRunEvent {
  std::string name;
  int64_t timestampMs = 0;
  std::map<std::string, std::string> parameters;
  std::string parameter(const std::string& key) const {
    auto found = parameters.find(key);
    return found == parameters.end() ? "(none)" : found->second;
  }
};

// The first-open and campaign events ("_f", "_cmp", "_cmpx") in row order, read by a
// connection of our own; nullopt while the database or its table is not there yet.
std::optional<std::vector<LinkedRunEvent>> linkEventsIn(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* statement = nullptr;
  std::optional<std::vector<LinkedRunEvent>> events;
  if (sqlite3_prepare_v2(db, "SELECT name, data FROM raw_events WHERE name IN ('_f', '_cmp', '_cmpx') ORDER BY rowid",
                         -1, &statement, nullptr) == SQLITE_OK) {
    events.emplace();
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 1));
      LinkedRunEvent event{name ? name : "", 0, {}};
      auto message = analytics::ZIVPBEvent::fromBuffer(
          std::span<const uint8_t>(data, data ? static_cast<size_t>(sqlite3_column_bytes(statement, 1)) : 0));
      if (message) event.timestampMs = analytics::NanoGetInt64(message.get(), analytics::event_slot::kTimestamp);
      auto params = message ? analytics::NanoGetArray<analytics::ZIVPBEventParam>(message.get(),
                                                                                  analytics::event_slot::kParams)
                            : std::nullopt;
      if (!params) params.emplace();
      for (const auto& item : *params) {
        const auto* param = std::get<std::unique_ptr<analytics::NanoMessageBase>>(item).get();
        namespace slot = analytics::event_param_slot;
        const auto key = analytics::NanoGetString(param, slot::kName).value_or("");
        event.parameters[key] = analytics::NanoHasField(param, slot::kStringValue)
                                    ? analytics::NanoGetString(param, slot::kStringValue).value_or("")
                                    : std::to_string(analytics::NanoGetInt64(param, slot::kIntValue));
      }
      events->push_back(std::move(event));
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return events;
}

class LaunchLinkRunningProgram : public testsupport::ProgramHomeTest {
 protected:
  fs::path databaseFile() const {
    return home_ / "Library/Application Support/Vorare/Measurement/vorare-app-measurement.sql";
  }
  // The application's standard defaults, as the program leaves them on disk.
  fs::path standardDefaultsFile() const { return home_ / "Library/Preferences/com.tallify.app.plist"; }

  std::vector<LinkedRunEvent> eventsNamed(const std::set<std::string>& names) const {
    std::vector<LinkedRunEvent> found;
    for (auto& event : linkEventsIn(databaseFile()).value_or(std::vector<LinkedRunEvent>{})) {
      if (names.count(event.name)) found.push_back(std::move(event));
    }
    return found;
  }
  std::vector<LinkedRunEvent> campaignEvents() const { return eventsNamed({"_cmp", "_cmpx"}); }
  bool hasCampaignEvent() const { return !campaignEvents().empty(); }

  // The stored-link keys the standard defaults file holds.
  std::vector<std::string> storedLinkKeys() const {
    std::vector<std::string> found;
    if (!fs::exists(standardDefaultsFile())) return found;
    auto bytes = foundation::FileManager::contentsAtPath(standardDefaultsFile().string());
    auto plist = bytes ? foundation::PropertyListSerialization::propertyListWithData(*bytes) : std::nullopt;
    EXPECT_TRUE(plist && plist->asDictionary());
    if (!plist || !plist->asDictionary()) return found;
    for (const char* key : kStoredLinkKeys) {
      if (plist->asDictionary()->count(key)) found.emplace_back(key);
    }
    return found;
  }
};

// Either form of a link with campaign keys becomes one campaign event of the first open;
// the link kept for the engine's start is gone from the defaults; a later start without a
// link reports nothing again.
TEST_F(LaunchLinkRunningProgram, ALinkWithCampaignKeysBecomesOneCampaignEvent) {
  for (const std::string& link : {std::string("tallify://trip/1?") + kCampaignQuery,
                                 std::string("https://tallify.app/t/1?") + kCampaignQuery}) {
    SCOPED_TRACE(link);
    fs::remove_all(home_);
    {
      TallifyProcess program(home_, {"--open-url", link}, {});
      ASSERT_TRUE(program.started());
      ASSERT_TRUE(waitUntil([&] { return hasCampaignEvent(); })) << program.output();
      EXPECT_EQ(program.stop(), 0) << program.output();
    }
    auto events = campaignEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "_cmp");
    EXPECT_EQ(events[0].parameter("source"), "news");
    EXPECT_EQ(events[0].parameter("medium"), "mail");
    EXPECT_EQ(events[0].parameter("campaign"), "spring");
    // Clicked just before the first open.
    auto firstOpens = eventsNamed({"_f"});
    ASSERT_EQ(firstOpens.size(), 1u);
    EXPECT_EQ(events[0].parameter("click_timestamp"), std::to_string(firstOpens[0].timestampMs - 1));
    EXPECT_EQ(storedLinkKeys(), std::vector<std::string>{});

    {
      TallifyProcess again(home_, {}, {});
      ASSERT_TRUE(again.started());
      // The launch has queued the engine's start; the shutdown runs what is queued.
      ASSERT_TRUE(again.waitForOutput("Tallify is running at ")) << again.output();
      EXPECT_EQ(again.stop(), 0) << again.output();
    }
    EXPECT_EQ(campaignEvents().size(), 1u);
    EXPECT_EQ(storedLinkKeys(), std::vector<std::string>{});
  }
}

// A link without campaign keys is refused with its warning, and stores nothing.
TEST_F(LaunchLinkRunningProgram, ALinkWithoutCampaignKeysBecomesNoEvent) {
  {
    TallifyProcess program(home_, {"--open-url", "tallify://trip/1?utm_term=beach"}, {});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput("I-ACS023001")) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
  }
  ASSERT_TRUE(linkEventsIn(databaseFile()));
  EXPECT_TRUE(campaignEvents().empty());
  EXPECT_EQ(storedLinkKeys(), std::vector<std::string>{});
}

// With a service to talk to, the program fetches its configuration and uploads, but with
// the shipped Info.plist it never asks the service for a deferred link.
TEST_F(LaunchLinkRunningProgram, TheServiceIsNeverAskedForADeferredLink) {
  analytics::testing::MeasurementService service;
  auto resources = testsupport::resourcesForService(root_ / "resources", service.baseURL(), service.caFile());
  ASSERT_TRUE(resources);
  const std::vector<std::string> environment = resources->environment;
  // The set-up step that would ask for a deferred link runs before the first upload.
  auto fetchedAndUploaded = [](const auto& requests) {
    bool fetched = false, uploaded = false;
    for (const auto& request : requests) {
      fetched = fetched || (request.method == "GET" && request.path.starts_with("/config/app/"));
      uploaded = uploaded ||
                 (request.method == "POST" && request.path == analytics::testing::MeasurementService::kUploadPath);
    }
    return fetched && uploaded;
  };
  {
    TallifyProcess program(home_, {}, environment);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(service.waitFor(fetchedAndUploaded)) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
  }
  EXPECT_TRUE(service.waitUntilConnectionsEnded());
  for (const auto& request : service.requests()) EXPECT_NE(request.path, kDeferredDeepLinkPath) << request.method;
}

}  // namespace launchlinkprogram
}  // namespace
}  // namespace tallify
