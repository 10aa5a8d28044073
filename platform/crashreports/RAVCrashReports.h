#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/base/Error.h"

namespace crashreports {

// The crash reporter's shared instance as the screens use it: a place to record errors
// that are not fatal. recordError writes one line to standard error ("Recorded error: "
// and the error with its details) and keeps the last kKept errors for tests to read.
// Main thread only.
class RAVCrashReports {
 public:
  static constexpr size_t kKept = 50;

  // The shared instance, made on first use.
  static RAVCrashReports& crashReports();

  void recordError(const foundation::Error& error);
  // The errors kept, oldest first.
  std::vector<foundation::Error> recordedErrors() const { return {kept_.begin(), kept_.end()}; }
  void clear() { kept_.clear(); }

 private:
  std::deque<foundation::Error> kept_;
};

}  // namespace crashreports
