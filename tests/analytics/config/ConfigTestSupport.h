#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVMonitor.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/RandomSource.h"
#include "platform/vorareutilities/ZUZLogger.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/TemporaryAppHome.h"
#include "tests/support/TemporaryHomesForTheRun.h"

namespace analytics::testing {

// A monitor that only records what is logged to it (no console, no health record).
class RecordingMonitor : public ZIVMonitor {
 public:
  struct Entry {
    int64_t level;
    int64_t code;
    std::optional<std::string> message;
    std::vector<ZIVLogContext> contexts;
  };

  static std::shared_ptr<RecordingMonitor> create() {
    return std::shared_ptr<RecordingMonitor>(new RecordingMonitor());
  }

  using ZIVMonitor::logWithLevel;
  void logWithLevel(int64_t level, int64_t code, const std::optional<std::string>& message,
                    std::vector<ZIVLogContext> contexts) override {
    std::function<void(int64_t code)> onLine;
    {
      std::lock_guard lock(mutex_);
      entries_.push_back({level, code, message, std::move(contexts)});
      onLine = onLine_;
    }
    if (onLine) onLine(code);
  }
  // Called with each line's code, on the logging thread, after it is recorded and outside
  // the monitor's lock (so it may log): a test's way to act at the moment a line is
  // written.
  void setOnLine(std::function<void(int64_t code)> onLine) {
    std::lock_guard lock(mutex_);
    onLine_ = std::move(onLine);
  }

  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // A recorded line as text: "level/code message | context | ..." with the contexts encoded.
  static std::string describe(const Entry& entry) {
    std::string out = std::to_string(entry.level) + "/" + std::to_string(entry.code) + " " +
                      entry.message.value_or("(nil)");
    for (const auto& context : entry.contexts) out += " | " + encodedStringWithContextObject(context);
    return out;
  }
  std::vector<int64_t> codes() const {
    std::vector<int64_t> codes;
    for (const auto& entry : entries()) codes.push_back(entry.code);
    return codes;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  RecordingMonitor() : ZIVMonitor(kDefaultLogLevel, nullptr, 70300, ZIVMonitorEnvironment{}) {}

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::function<void(int64_t code)> onLine_;
};

// A random source whose uniform draws are given in advance (each taken modulo the bound;
// 0 once the script is used up) and whose byte requests succeed or fail on demand.
class ScriptedRandomSource : public security::RandomSource {
 public:
  explicit ScriptedRandomSource(std::deque<uint32_t> draws = {}) : draws_(std::move(draws)) {}

  bool fillBytes(std::span<uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    if (failBytes_) {
      errno = ENOSYS;
      return false;
    }
    for (auto& byte : bytes) byte = nextByte_++;
    return true;
  }
  uint32_t uniform(uint32_t upperBound) override {
    std::lock_guard lock(mutex_);
    bounds_.push_back(upperBound);
    if (upperBound < 2) return 0;
    if (draws_.empty()) return 0;
    uint32_t draw = draws_.front();
    draws_.pop_front();
    return draw % upperBound;
  }
  void failBytes(bool fail) {
    std::lock_guard lock(mutex_);
    failBytes_ = fail;
  }
  // The upper bounds of every uniform draw so far.
  std::vector<uint32_t> bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<uint32_t> draws_;
  std::vector<uint32_t> bounds_;
  bool failBytes_ = false;
  uint8_t nextByte_ = 1;
};

// Each test gets a manual clock, an empty app home, captured logging-library lines and a
// recording monitor as the process's monitor.
class ConfigTest : public testsupport::ManualClockTest {
 protected:
  void SetUp() override {
    ManualClockTest::SetUp();
    home_ = std::make_unique<testsupport::ScopedTemporaryAppHome>();
    logs_ = std::make_unique<vorare::ZUZScopedLogCapture>();
    monitor_ = RecordingMonitor::create();
    ZIVMonitor::setShared(monitor_);
  }
  void TearDown() override {
    ManualClockTest::TearDown();  // lets queued work finish while the home still exists
    foundation::Bundle::setMain(std::nullopt);
    foundation::Bundle::setLibrary(std::nullopt);
    ZIVAEU::resetForTesting();
    ZIVMonitor::setShared(nullptr);
    logs_.reset();
    home_.reset();
  }

  // Writes the app home's Library/AppEnvironment.plist and forgets the environment facts
  // read once per process.
  void writeAppEnvironment(const foundation::PlistValue::Dictionary& settings) {
    auto library = home_->home().libraryDirectory();
    ASSERT_TRUE(library);
    writePlist(*library / "AppEnvironment.plist", settings);
    ZIVAEU::resetForTesting();
  }
  // Makes a fresh folder `name` in the app home the main bundle, with `info` as its
  // Info.plist; answers the folder.
  std::filesystem::path useMainBundle(const foundation::PlistValue::Dictionary& info,
                                      const std::string& name = "Tallify.app") {
    auto folder = home_->root() / "bundles" / name;
    std::filesystem::create_directories(folder);
    writePlist(folder / "Info.plist", info);
    foundation::Bundle::setMain(foundation::Bundle(folder.string()));
    return folder;
  }
  static void writePlist(const std::filesystem::path& path, const foundation::PlistValue::Dictionary& contents) {
    auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(contents,
                                                                             foundation::PropertyListFormat::XML);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(foundation::FileManager::writeAtomically(*bytes, path));
  }

  // The dictionary stored in a preference file on disk, or nothing.
  static std::optional<foundation::PlistValue::Dictionary> plistOnDisk(const std::string& path) {
    auto bytes = foundation::FileManager::contentsAtPath(path);
    if (!bytes) return std::nullopt;
    auto value = foundation::PropertyListSerialization::propertyListWithData(*bytes);
    if (!value || !value->asDictionary()) return std::nullopt;
    return *value->asDictionary();
  }

  std::unique_ptr<testsupport::ScopedTemporaryAppHome> home_;
  std::unique_ptr<vorare::ZUZScopedLogCapture> logs_;
  std::shared_ptr<RecordingMonitor> monitor_;
};

}  // namespace analytics::testing
