#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analytics/store/ZIVValue.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics::testing {

// Short forms for parameter values: a text and a number (text() is S() for the tables
// that read better with a word).
inline ZIVObject S(std::string text) { return foundation::PlistValue(std::move(text)); }
inline ZIVObject I(int64_t number) { return foundation::PlistValue(number); }
inline ZIVObject text(const std::string& value) { return S(value); }

// Engine tests run like the configuration's: manual clock, empty app home, recording
// monitor.
class EngineTest : public ConfigTest {
 protected:
  // The messages of the recorded monitor lines with `code`.
  std::vector<std::string> messagesWithCode(int64_t code) const {
    std::vector<std::string> messages;
    for (const auto& entry : monitor_->entries()) {
      if (entry.code == code) messages.push_back(entry.message.value_or("(nil)"));
    }
    return messages;
  }
};

}  // namespace analytics::testing
