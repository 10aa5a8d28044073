/*
 * Keeps a bounded, mutex-guarded record of calls that reach seam defaults. record logs, then
 * appends and trims the oldest past kKept; a separate per-method tally counts frequent calls
 * without logging or keeping them.
 */
#include "analytics/engine/ZIVSeamRecorder.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"

namespace analytics {

void ZIVSeamRecorder::record(std::string method, std::string detail) {
  // The line is logged before the lock is taken, so logging never runs while mutex_ is held.
  ZIVMonitor::shared()->logWithLevel(kZIVNotAvailableInBuild.withText(method + " is not available in this build"));
  std::lock_guard lock(mutex_);
  ++count_;
  calls_.push_back({std::move(method), std::move(detail)});
  // Each call adds one entry, so one pop keeps the deque at kKept; the 1001st call drops the
  // first.
  if (calls_.size() > kKept) calls_.pop_front();
}

std::vector<ZIVSeamCall> ZIVSeamRecorder::calls() const {
  std::lock_guard lock(mutex_);
  return {calls_.begin(), calls_.end()};
}

uint64_t ZIVSeamRecorder::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::vector<ZIVSeamCall> ZIVSeamRecorder::callsOf(const std::string& method) const {
  std::lock_guard lock(mutex_);
  std::vector<ZIVSeamCall> found;
  for (const auto& call : calls_) {
    if (call.method == method) found.push_back(call);
  }
  return found;
}

void ZIVSeamRecorder::tally(const std::string& method) {
  std::lock_guard lock(mutex_);
  ++tallies_[method];
}

uint64_t ZIVSeamRecorder::tallyOf(const std::string& method) const {
  std::lock_guard lock(mutex_);
  auto found = tallies_.find(method);
  return found == tallies_.end() ? 0 : found->second;
}

}  // namespace analytics
