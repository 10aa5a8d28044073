#pragma once

#include <string>
#include <vector>

#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics::testing {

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
