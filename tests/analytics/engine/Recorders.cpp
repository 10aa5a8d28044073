/*
 * Records the calls that test doubles receive, for tests to inspect. ZIVSeamRecorder keeps a
 * capped history of (method, detail) pairs and a running total of every record() call, both under
 * one mutex_, so doubles may report from several threads. It also keeps per-method tallies, which
 * are stored apart from both the history and the total. The recording doubles below report to
 * their recorder_, either recording or tallying, and otherwise return empty or fixed results.
 */
#include "tests/analytics/engine/Recorders.h"

#include <string>

namespace analytics {

// count_ goes on rising after the cap drops old calls: after kKept + 1 records, count() is kKept +
// 1 while calls_ holds only the newest kKept.
void ZIVSeamRecorder::record(std::string method, std::string detail) {
  std::lock_guard lock(mutex_);
  ++count_;
  calls_.push_back({std::move(method), std::move(detail)});
  if (calls_.size() > kKept) calls_.pop_front();
}

// Copies under the lock, oldest kept call first, so callers can iterate the copy while other
// threads keep recording.
std::vector<ZIVSeamCall> ZIVSeamRecorder::calls() const {
  std::lock_guard lock(mutex_);
  return {calls_.begin(), calls_.end()};
}

uint64_t ZIVSeamRecorder::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

// Searches only the kept history, so a matching call already dropped by the cap is not returned,
// even though count() still includes it.
std::vector<ZIVSeamCall> ZIVSeamRecorder::callsOf(const std::string& method) const {
  std::lock_guard lock(mutex_);
  std::vector<ZIVSeamCall> found;
  for (const auto& call : calls_) {
    if (call.method == method) found.push_back(call);
  }
  return found;
}

// A tally counts a method without keeping details; it touches neither calls_ nor count_, so
// callsOf() and count() never see it.
void ZIVSeamRecorder::tally(const std::string& method) {
  std::lock_guard lock(mutex_);
  ++tallies_[method];
}

// A method that was never tallied gives 0, not an error.
uint64_t ZIVSeamRecorder::tallyOf(const std::string& method) const {
  std::lock_guard lock(mutex_);
  auto found = tallies_.find(method);
  return found == tallies_.end() ? 0 : found->second;
}

// Records only how many audiences came in, and always reports success.
bool ZIVRecordingAudienceEvaluator::updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) {
  recorder_.record("ZIVAudienceEvaluating.updateAudiences", std::to_string(audiences.size()) + " audiences");
  return true;
}

// Hands out a fresh cache on every call and records nothing.
std::shared_ptr<ZIVAudienceTimestampsCache> ZIVRecordingAudienceEvaluator::newTimestampsCache() {
  return std::make_shared<ZIVAudienceTimestampsCache>();
}

// Tallied rather than recorded, so it leaves the call history untouched; it returns an empty
// LeafResults, not an absent one.
std::optional<ZIVAudienceEvaluating::LeafResults> ZIVRecordingAudienceEvaluator::resultsForBundling() {
  recorder_.tally("ZIVAudienceEvaluating.resultsForBundling");
  return LeafResults{};
}

void ZIVRecordingAudienceEvaluator::clearEvaluationResultsForSessionScopedFilters() {
  recorder_.record("ZIVAudienceEvaluating.clearEvaluationResultsForSessionScopedFilters");
}

void ZIVRecordingConditionalUserPropertyController::setConditionalUserProperty(const ZIVConditionalUserProperty*,
                                                                               const std::string& name) {
  recorder_.record("ZIVConditionalUserPropertyControlling.setConditionalUserProperty", name);
}

// Recorded under the shorter name "clearConditionalUserProperty", not the method's own name.
void ZIVRecordingConditionalUserPropertyController::clearConditionalUserPropertyWithClearEvent(
    std::shared_ptr<ZIVEvent> clearEvent, const std::string& name) {
  // The detail is the name alone, or the name, a space and the clear event's name when a clear
  // event is given.
  recorder_.record("ZIVConditionalUserPropertyControlling.clearConditionalUserProperty",
                   clearEvent ? name + " " + clearEvent->name() : name);
}

std::optional<ZIVConditionalUserPropertyControlling::Records>
ZIVRecordingConditionalUserPropertyController::conditionalUserPropertiesWithNamePrefix(
    const std::optional<std::string>& prefix, const std::optional<std::string>& origin) {
  // A missing prefix or origin becomes an empty string, so with both missing the detail is a
  // single space.
  recorder_.record("ZIVConditionalUserPropertyControlling.conditionalUserPropertiesWithNamePrefix",
                   prefix.value_or("") + " " + origin.value_or(""));
  return Records{};
}

void ZIVRecordingScreenViewReporting::trackScreenWithParameters(const ZIVObjectParameters& parameters,
                                                                double /*timestamp*/) {
  // Only the number of parameters is kept; the values and the timestamp are dropped.
  recorder_.record("ZIVScreenViewReporting.trackScreenWithParameters",
                   std::to_string(parameters.size()) + " parameters");
}

void ZIVRecordingScreenViewReporting::setScreenName(const std::optional<std::string>& /*screenName*/,
                                                    const std::optional<std::string>& /*screenClass*/) {
  recorder_.record("ZIVScreenViewReporting.setScreenName");
}

// This overload records the same method name as the other setScreenName, so tests tell the two
// apart by the detail.
void ZIVRecordingScreenViewReporting::setScreenName(
    const std::optional<std::string>& /*screenName*/, const std::optional<std::string>& /*screenClass*/,
    const std::shared_ptr<uikit::UIViewController>& /*viewController*/) {
  recorder_.record("ZIVScreenViewReporting.setScreenName", "with a view controller");
}

}  // namespace analytics
