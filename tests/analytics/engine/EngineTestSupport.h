#pragma once

#include <string>
#include <vector>

#include "analytics/config/ZIVLogCode.h"
#include "tests/analytics/config/ConfigTestSupport.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics::testing {

// A text parameter value: S() of the store's tests, for the tables that read better with a word.
inline ZIVObject text(const std::string& value) { return S(value); }

// Engine tests run like the configuration's: manual clock, empty app home, recording
// monitor.
class EngineTest : public ConfigTest {
 protected:
  std::vector<std::string> messagesWithCode(const ZIVLogCode& line) const { return messagesWithCode(line.code); }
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
