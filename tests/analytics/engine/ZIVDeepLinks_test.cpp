/*
 * Tests deep-link handling. It covers the text checks that decide whether a string is a URL and
 * where its query is, and the launch link stored in user defaults with its timestamp and time to
 * live. It also covers how the engine turns an opened link into a "_cmp" or "_cmpx" campaign event
 * and a "_gbraid" user property. The fixture starts the app through InstallTest, reads newly
 * stored events with newEvents(), and can register a log-event listener whose heard names are
 * compared with what was stored. Engine calls go through onWorker, except in the one test that
 * uses the front entry point and shows the worker-queue call being refused.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVDeepLinkStore.h"
#include "analytics/engine/ZIVLinkText.h"
#include "tests/analytics/engine/InstallTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::InstallTest;
using testing::StoredEvent;

// Every parameter of a stored event but its origin, as "name=value" joined by spaces.
std::string linkEventParameters(const StoredEvent& event) {
  // Skips "_o" and writes a null value as "(nil)". Names come in the order parameters() yields
  // them, and the expected strings below list them alphabetically.
  std::string text;
  for (const auto& [name, value] : *event.event->parameters()) {
    if (name == "_o") continue;
    if (!text.empty()) text += " ";
    text += name + "=" + (value ? value->description() : "(nil)");
  }
  return text;
}

class ZIVDeepLinksTest : public InstallTest {
 protected:
  void TearDown() override {
    // The listener is removed before the base teardown so it is not left registered once this
    // fixture is gone.
    if (listenerToken_) ZIVAnalytics::removeLogEventListener(*listenerToken_);
    InstallTest::TearDown();
  }

  // The events stored since the last call.
  std::vector<StoredEvent> newEvents() {
    auto all = stored();
    // min() keeps the start in range if the store now holds fewer events than were seen; seen_
    // then moves to the current size, so the first call only sets a baseline.
    std::vector<StoredEvent> added(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return added;
  }
  void listen() {
    listenerToken_ = ZIVAnalytics::addLogEventListener([this](const std::shared_ptr<ZIVEvent>& event) {
      // The listener may run off the test thread, so heard_ is guarded here and in heard().
      std::lock_guard lock(heardMutex_);
      heard_.push_back(event->name());
    });
    // The listener joins on the front's queue; events logged before that are not heard.
    dispatch::runUntilIdle();
  }
  std::vector<std::string> heard() {
    std::lock_guard lock(heardMutex_);
    return heard_;
  }

  size_t seen_ = 0;
  std::optional<ZIVAnalytics::ListenerToken> listenerToken_;
  std::mutex heardMutex_;
  std::vector<std::string> heard_;
};

TEST(ZIVLinkTextTest, WhatFormsAURLAndWhereItsQueryIs) {
  const std::pair<std::string, bool> forms[] = {
      {"tallify://trip/1?utm_source=a", true},
      {"https://tallify.app/t/1", true},
      {"", false},
      {"no scheme here", false},
      {"trip/1", false},
      {"tallify://trip/1?a=b c", false},
      {"tallify://trip/1?a=\tb", false},
      {"https://tallify.app/" + std::string(kZIVMaximumURLLength - 20, 'a'), true},
      {"https://tallify.app/" + std::string(kZIVMaximumURLLength, 'a'), false},
  };
  // A URL needs a scheme and no spaces or tabs, and must fit kZIVMaximumURLLength: the
  // 20-character prefix plus max − 20 letters is exactly the maximum and passes, while prefix plus
  // max fails.
  for (const auto& [text, expected] : forms) EXPECT_EQ(ziv_formsURL(text), expected) << text.substr(0, 40);

  const std::pair<const char*, const char*> queries[] = {
      {"tallify://t?a=1&b=2", "a=1&b=2"}, {"tallify://t?a=1#b=2", "a=1"}, {"tallify://t#x?a=1", ""},
      {"tallify://t", ""},                {"tallify://t?a=1?b", "a=1?b"},
  };
  // The query runs from the first "?" to a "#" or the end. A "#" before any "?" leaves no query,
  // and a later "?" stays part of the query.
  for (const auto& [text, query] : queries) EXPECT_EQ(ziv_queryOfURL(text), query) << text;
}

TEST_F(ZIVDeepLinksTest, TheStoredLinkFunctions) {
  const std::pair<int64_t, int64_t> hours[] = {
      {7'200'001, 3'600'000}, {7'200'000, 3'600'000}, {3'599'999, -3'600'000}, {0, -3'600'000}};
  // previousHourStartMillis floors to the hour and steps back one hour: 7,200,001 floors to
  // 7,200,000 and gives 3,600,000, while 3,599,999 and 0 floor to 0 and give −3,600,000.
  for (auto [in, out] : hours) EXPECT_EQ(previousHourStartMillis(in), out) << in;

  auto& defaults = ZIVUserDefaults::standardUserDefaults();
  EXPECT_FALSE(isDeepLinkExpired(defaults, 100)) << "no stored time";
  storeDeepLink(defaults, "tallify://t?utm_source=a");
  EXPECT_EQ(*defaults.objectForKey(kZIVDeepLinkKey)->asString(), "tallify://t?utm_source=a");
  EXPECT_DOUBLE_EQ(defaults.doubleForKey(kZIVDeepLinkTimestampKey), now());
  // An age beyond 100 seconds in either direction expires the link, so a timestamp 100.5 seconds
  // in the future counts as expired; exactly 100 does not.
  const std::pair<double, bool> ages[] = {{100, false}, {-100, false}, {100.5, true}, {-100.5, true}, {0, false}};
  for (auto [age, expired] : ages) {
    ASSERT_TRUE(defaults.setObject(PlistValue(now() - age), kZIVDeepLinkTimestampKey));
    EXPECT_EQ(isDeepLinkExpired(defaults, 100), expired) << age;
  }
  clearDeepLink(defaults);
  EXPECT_FALSE(defaults.objectForKey(kZIVDeepLinkKey));
  EXPECT_FALSE(defaults.objectForKey(kZIVDeepLinkTimestampKey));

  // The time to live is the configuration's (in milliseconds) from one to thirty days; a
  // value outside those bounds gives the week of the default.
  startApp();
  struct TTLCase {
    const char* setting;
    double age;
    bool cleared;
  };
  // 86,400,000 ms is one day, so an age of 86,399 seconds keeps the link and 86,401 clears it.
  // 86,399,999 is under a day, so the week applies and only 604,801 seconds clears the link.
  const TTLCase ttls[] = {
      {"86400000", 86'399, false},      {"86400000", 86'401, true},       {"2592000000", 2'591'999, false},
      {"2592000000", 2'592'001, true},  {"86399999", 86'401, false},      {"86399999", 604'801, true},
      {"2592000001", 604'799, false},   {"2592000001", 604'801, true},
  };
  for (const auto& row : ttls) {
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"measurement.attribution.cache.ttl", row.setting}};
    // Each row installs its own configuration on the worker queue, then stores the link afresh
    // with the row's age.
    onWorker([&] {
      return engine->remoteConfigInstance()->updateMeasurementConfig(testing::makeConfig(kAppID, settings));
    });
    storeDeepLink(defaults, "tallify://t?utm_source=a");
    ASSERT_TRUE(defaults.setObject(PlistValue(now() - row.age), kZIVDeepLinkTimestampKey));
    EXPECT_EQ(clearExpiredDeepLink(*engine->remoteConfigInstance()), row.cleared) << row.setting << " " << row.age;
    // A clear removes the link and its timestamp together.
    EXPECT_NE(defaults.objectForKey(kZIVDeepLinkKey).has_value(), row.cleared);
    EXPECT_NE(defaults.objectForKey(kZIVDeepLinkTimestampKey).has_value(), row.cleared);
  }
}

TEST_F(ZIVDeepLinksTest, CampaignEventsFromLinks) {
  startApp();
  listen();
  // The first open in seconds; each row's event time is this plus its offset.
  const double firstOpen = static_cast<double>(engine->persistedConfig()->firstOpenTimestampMilliseconds()) / 1000;
  const std::string longBraid(40, 'b');
  struct CampaignCase {
    const char* what;
    std::string url;
    ZIVObjectParameters extras;
    std::optional<int64_t> click;
    double eventOffset;       // seconds after the first open
    std::string name;         // "" for no event
    std::string parameters;   // as linkEventParameters writes them
    int64_t code;             // a line expected with it, 0 for none
    std::string braid;        // the "_gbraid" property afterwards
    bool collectionOff = false;  // the link comes while collection is switched off
  };
  // Rows run in order and share state: the "_gbraid" set by one row is what later rows expect,
  // e.g. "br1" survives the 40-character braid and both rows with collection off. Only utm_ keys
  // (prefix dropped), click IDs and a few named keys reach the event, and the first of a repeated
  // key wins. The query beats string extras, other extras fill its gaps, and the array extra and
  // "color" are dropped. Escapes are decoded, empty values dropped, and "_cc" equal to 1 names the
  // event "_cmpx".
  const CampaignCase cases[] = {
      {"outside keys dropped", "tallify://t?utm_source=a&utm_medium=b&color=red", {}, {}, 5, "_cmp",
       "medium=b source=a", 0, "(none)"},
      {"only a term", "tallify://t?utm_term=x", {}, {}, 5, "", "", kZIVDeepLinkDoesNotContain.code, "(none)"},
      {"no query", "tallify://t/1", {}, {}, 5, "", "", kZIVDeepLinkWebURL.code, "(none)"},
      {"a key twice", "tallify://t?utm_source=first&utm_source=second", {}, {}, 5, "_cmp", "source=first", 0,
       "(none)"},
      {"query over string extras", "tallify://t?utm_source=q",
       {{"utm_source", PlistValue("extra")}, {"utm_medium", PlistValue("m")}, {"color", PlistValue("red")}}, {}, 5,
       "_cmp", "medium=m source=q", 0, "(none)"},
      {"the number one for _cc", "tallify://t?gclid=g", {{"_cc", PlistValue(1)}, {"list", PlistValue(PlistValue::Array{})}},
       {}, 5, "_cmpx", "_cc=1 gclid=g", 0, "(none)"},
      {"another number for _cc", "tallify://t?gclid=g", {{"_cc", PlistValue(7200000)}}, {}, 5, "_cmp",
       "_cc=7200000 gclid=g", 0, "(none)"},
      {"click time", "tallify://t?utm_campaign=c", {}, 1234, 5, "_cmp", "campaign=c click_timestamp=1234", 0,
       "(none)"},
      {"before the first open", "tallify://t?utm_campaign=early", {}, {}, -1000, "_cmp", "campaign=early", 0,
       "(none)"},
      {"cis", "tallify://t?utm_source=a&cis=x&aclid=1&anid=2&cp1=3&utm_content=4", {}, {}, 5, "_cmp",
       "_cis=x aclid=1 anid=2 content=4 cp1=3 source=a", 0, "(none)"},
      {"gbraid", "tallify://t?gbraid=br1", {}, {}, 7, "_cmp", "gbraid=br1", 0, "br1"},
      {"gbraid too long", "tallify://t?gbraid=" + longBraid, {}, {}, 8, "_cmp", "gbraid=" + longBraid, kZIVCannotStoreGbraidUser.code, "br1"},
      {"escapes", "tallify://t?utm_source=a%20b&utm_medium=c+d%26e", {}, {}, 5, "_cmp", "medium=c d&e source=a b",
       0, "br1"},
      {"fragment", "https://tallify.app/t?utm_source=a#utm_medium=b", {}, {}, 5, "_cmp", "source=a", 0, "br1"},
      {"empty values", "tallify://t?utm_source=&utm_medium=m&utm_term=", {}, {}, 5, "_cmp", "medium=m", 0, "br1"},
      {"gbraid, collection off", "tallify://t?gbraid=br2", {}, {}, 9, "", "", kZIVAnalyticsDisabledUserPropertyNotSet.code, "br1", true},
      {"campaign, collection off", "tallify://t?utm_source=off", {}, {}, 9, "", "", kZIVAnalyticsDisabledEventNotLogged.code, "br1", true},
      {"gbraid, collection on again", "tallify://t?gbraid=br3", {}, {}, 10, "_cmp", "gbraid=br3", 0, "br3"},
  };
  newEvents();
  size_t events = 0;
  size_t droppedLinks = 0;  // handed to the pipeline while collection was off
  for (const auto& row : cases) {
    droppedLinks += row.collectionOff ? 1 : 0;
    const size_t linesBefore = row.code ? messagesWithCode(row.code).size() : 0;
    onWorker([&] {
      // Collection is switched only when its state differs from what the row wants.
      if (engine->isEnabled() == row.collectionOff) engine->setEnabledOnWorkerQueue(!row.collectionOff);
      engine->handleOpenURLOnWorkerQueue(row.url, row.click, firstOpen + row.eventOffset, row.extras);
      return true;
    });
    auto added = newEvents();
    if (row.name.empty()) {
      EXPECT_TRUE(added.empty()) << row.what;
    } else {
      ++events;
      ASSERT_EQ(added.size(), 1u) << row.what;
      EXPECT_EQ(added[0].name(), row.name) << row.what;
      EXPECT_EQ(added[0].event->origin(), "auto") << row.what;
      EXPECT_EQ(linkEventParameters(added[0]), row.parameters) << row.what;
      // The event is never timed before the first open: the row at −1000 seconds is stored at the
      // first open itself.
      EXPECT_DOUBLE_EQ(added[0].event->timestamp(), firstOpen + std::max(0.0, row.eventOffset)) << row.what;
    }
    if (row.code) {
      EXPECT_EQ(messagesWithCode(row.code).size(), linesBefore + 1) << row.what;
    }
    EXPECT_EQ(property("_gbraid"), row.braid) << row.what;
  }
  // The property comes from the last row: origin "auto", set at first open + 10 seconds.
  auto braid = onWorker([&] { return engine->userAttributeWithNameOnWorkerQueue("_gbraid"); });
  ASSERT_TRUE(braid);
  EXPECT_EQ(braid->origin(), "auto");
  EXPECT_DOUBLE_EQ(braid->lastSetTimestamp(), firstOpen + 10);
  EXPECT_EQ(messagesWithCode(kZIVCannotStoreGbraidUser).back(), "Cannot store gbraid user property. Length");

  // Drains the queue so every listener call has run before the heard names are read.
  dispatch::runUntilIdle();
  auto names = heard();
  // Listeners hear one name per stored event plus one for each link sent while collection was off,
  // even though those links stored nothing.
  EXPECT_EQ(names.size(), events + droppedLinks);
  EXPECT_EQ(std::count(names.begin(), names.end(), "_cmpx"), 1);
}

TEST_F(ZIVDeepLinksTest, AnOpenedLinkReachesTheEngineOnceFromTheFrontOnly) {
  startApp();
  newEvents();
  // The front entry point hands the link on; runUntilIdle lets it reach the worker and be stored
  // before newEvents() reads.
  ZIVAnalytics::handleOpenURL("tallify://trip/1?utm_source=news&utm_medium=mail");
  dispatch::runUntilIdle();
  auto added = newEvents();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].name(), "_cmp");
  EXPECT_EQ(linkEventParameters(added[0]), "medium=mail source=news");

  // From the worker queue the call is refused; an empty link is nothing at all.
  onWorker([&] {
    engine->handleNonFirstOpenEventURL("tallify://trip/1?utm_source=worker", now());
    return true;
  });
  EXPECT_EQ(messagesWithCode(kZIVDoNotCallHandleNonFirstOpenOpenURL),
            std::vector<std::string>{"Do not call handleNonFirstOpenOpenURL on the measurement worker queue"});
  // An empty link from the front stores nothing and logs no web-URL line either.
  engine->handleNonFirstOpenEventURL("", now());
  dispatch::runUntilIdle();
  EXPECT_TRUE(newEvents().empty());
  EXPECT_TRUE(messagesWithCode(kZIVDeepLinkWebURL).empty());
}

}  // namespace
}  // namespace analytics
