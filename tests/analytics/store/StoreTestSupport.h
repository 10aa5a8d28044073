#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/store/ZIVInternalEventLogger.h"
#include "analytics/store/ZIVStoreSettings.h"
#include "analytics/store/ZIVValue.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics::testing {

// Short forms for building parameters in tests. The value is made in place (no moved
// temporary, which gcc's flow analysis takes for uninitialized in large units).
inline ZIVObject S(std::string text) { return ZIVObject(std::in_place_type<foundation::PlistValue>, std::move(text)); }
inline ZIVObject I(int64_t number) { return ZIVObject(std::in_place_type<foundation::PlistValue>, number); }
inline ZIVObject D(double number) { return ZIVObject(std::in_place_type<foundation::PlistValue>, number); }
inline ZIVValuePtr VS(std::string text) { return ZIVValue::initWithString(std::move(text)); }
inline ZIVValuePtr VI(int64_t number) { return ZIVValue::initWithInt64(number); }
inline ZIVValuePtr VD(double number) { return ZIVValue::initWithDouble(number); }

// A text of `count` copies of `unit`.
inline std::string repeated(std::string_view unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// A settings provider with a fixed public parameter limit.
class FixedSettings : public ZIVStoreSettings {
 public:
  explicit FixedSettings(int32_t maxPublicEventParams) : max_(maxPublicEventParams) {}
  int32_t maxPublicEventParams() const override { return max_; }

 private:
  int32_t max_;
};

// The internal events logged through the records' logger.
struct LoggedEvent {
  std::string origin;
  std::string name;
  ZIVObjectParameters parameters;
};

// Each test gets the configuration test's monitor (recording) and home, a recording
// internal-event logger and the standard settings.
class StoreTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    setInternalEventLogger([this](const std::string& origin, const std::string& name,
                                  const ZIVObjectParameters& parameters) {
      std::lock_guard lock(mutex_);
      events_.push_back({origin, name, parameters});
    });
    ZIVStoreSettings::setCurrent(nullptr);
  }
  void TearDown() override {
    setInternalEventLogger(nullptr);
    ZIVStoreSettings::setCurrent(nullptr);
    ConfigTest::TearDown();
  }

  std::vector<LoggedEvent> loggedEvents() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The recorded monitor entry with `code`, or nothing.
  std::optional<RecordingMonitor::Entry> entry(int64_t code) const {
    for (const auto& entry : monitor_->entries()) {
      if (entry.code == code) return entry;
    }
    return std::nullopt;
  }
  bool logged(int64_t code) const { return entry(code).has_value(); }
  std::optional<RecordingMonitor::Entry> entry(const ZIVLogCode& line) const { return entry(line.code); }
  bool logged(const ZIVLogCode& line) const { return logged(line.code); }

  // The parameter's value as text ("(none)" when absent), for short assertions.
  static std::string text(const ZIVParameters& parameters, const std::string& name) {
    auto found = parameters.find(name);
    if (found == parameters.end()) return "(none)";
    return found->second ? found->second->description() : "(nil)";
  }

 private:
  std::mutex mutex_;
  std::vector<LoggedEvent> events_;
};

}  // namespace analytics::testing
