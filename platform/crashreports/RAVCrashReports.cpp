/*
 * Holds one shared reporter made on first use. Each recorded error is printed to standard error
 * and appended to a bounded deque that tests can read back.
 */
#include "platform/crashreports/RAVCrashReports.h"

#include "platform/console/Console.h"

namespace crashreports {

RAVCrashReports& RAVCrashReports::crashReports() {
  static RAVCrashReports shared;
  return shared;
}

void RAVCrashReports::recordError(const foundation::Error& error) {
  console::writeLine(console::Channel::StandardError,
                     "Recorded error: " + error.description() + " " + error.userInfoDescription());
  // The oldest entries are dropped after the append, so the 51st error evicts the first.
  kept_.push_back(error);
  while (kept_.size() > kKept) kept_.pop_front();
}

}  // namespace crashreports
