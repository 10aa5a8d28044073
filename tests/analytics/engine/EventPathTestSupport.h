/*
 * Gives each test a measurement database in its app home, with a remote configuration over it, and
 * collects the codes of the "_err" internal events raised meanwhile. SetUp installs the event
 * logger before it opens the database and makes the configuration, so errors raised while they are
 * built are counted too. A test may call configure again to replace the configuration over the
 * same database. TearDown clears the logger and then releases the objects in the reverse order of
 * their creation.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVInternalEventLogger.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"
#include "tests/analytics/engine/EngineTestSupport.h"

namespace analytics::testing {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The measurement database in the test's app home and a configuration over it, and the
// error events the records raise.
class EventPathTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Internal events may be logged from other threads, so the logger appends only under mutex_,
    // the lock errorEvents() also takes.
    setInternalEventLogger([this](const std::string&, const std::string& name, const ZIVObjectParameters& parameters) {
      std::lock_guard lock(mutex_);
      if (name != "_err") return;
      auto code = parameters.find("_err");
      const auto* plist = code == parameters.end() ? nullptr : std::get_if<foundation::PlistValue>(&code->second);
      // An "_err" event with no integer "_err" parameter is recorded as -1.
      errorEvents_.push_back(plist && plist->asInteger() ? *plist->asInteger() : -1);
    });
    persisted_ = ZIVPersistedConfig::initWithSuiteName("test.event.path");
    persisted_->setMidnightOffset(0);
    foundation::Error error;
    database_ = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, &error);
    // A failed assertion returns from SetUp here, so no configuration is installed over a missing
    // database.
    ASSERT_TRUE(database_) << error.localizedDescription;
    configure({});
  }
  void TearDown() override {
    // Cleared first, so that no event logged during the releases below calls into the lambda,
    // which captures this fixture.
    setInternalEventLogger({});
    config_.reset();
    database_.reset();
    persisted_.reset();
    EngineTest::TearDown();
  }

  // Installs a configuration with `settings` and `rules` over the database.
  void configure(const Settings& settings, const std::vector<RuleSpec>& rules = {}) {
    config_ = ZIVRemoteConfig::initWithAppID(std::optional<std::string>("app"), database_,
                                             makeConfig("app", settings, rules), nullptr);
    ASSERT_TRUE(config_);
  }

  // The codes of the error events raised so far.
  std::vector<int64_t> errorEvents() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while the logger goes on appending.
    return errorEvents_;
  }
  size_t linesWithCode(const ZIVLogCode& line) const { return linesWithCode(line.code); }
  // Counts monitor lines through messagesWithCode, not the error events above.
  size_t linesWithCode(int64_t code) const { return messagesWithCode(code).size(); }

  std::shared_ptr<ZIVPersistedConfig> persisted_;
  std::shared_ptr<ZIVDatabase> database_;
  std::shared_ptr<ZIVRemoteConfig> config_;

 private:
  std::mutex mutex_;
  std::vector<int64_t> errorEvents_;
};

}  // namespace analytics::testing
