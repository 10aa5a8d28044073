#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogContext.h"

namespace analytics {

// One line on the process's monitor whose contexts cost something to build (parameter
// descriptions, display names): they are built only when the line can be printed or
// recorded; otherwise the line goes out without them, as the monitor would drop them.
void zivLogDetailed(int64_t level, int64_t code, const std::string& message,
                    const std::function<std::vector<ZIVLogContext>()>& contexts);

// The work of one database transaction that must not happen unless it commits (a keychain
// count, a persisted flag, a follow-up event, a log line saying it was stored): queued
// while the transaction runs, run in order once it has committed, dropped when it rolls
// back. Not thread-safe; one per transaction.
class ZIVAfterCommit {
 public:
  void add(std::function<void()> effect) { effects_.push_back(std::move(effect)); }
  // Runs the queued effects in order and forgets them.
  void run();
  void discard() { effects_.clear(); }

 private:
  std::vector<std::function<void()>> effects_;
};

}  // namespace analytics
