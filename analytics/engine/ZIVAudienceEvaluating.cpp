/*
 * Holds one process-wide audience evaluator and one audience maker behind a single mutex, with a
 * recording evaluator as the default. sharedInstance installs a recording evaluator on first use
 * when none has been set, and setSharedInstance replaces whatever is installed. The recording
 * evaluator writes each call to its recorder and answers success. Its results for bundling are
 * always an empty list, so a bundle built with it carries no leaf results.
 */
#include "analytics/engine/ZIVAudienceEvaluating.h"

#include <mutex>
#include <string>

namespace analytics {

namespace {
std::mutex& evaluatorMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<ZIVAudienceEvaluating>& installedEvaluator() {
  static std::shared_ptr<ZIVAudienceEvaluating> evaluator;
  return evaluator;
}
ZIVAudienceEvaluating::AudienceMaker& installedMaker() {
  static ZIVAudienceEvaluating::AudienceMaker maker;
  return maker;
}
}  // namespace

std::shared_ptr<ZIVAudienceEvaluating> ZIVAudienceEvaluating::sharedInstance() {
  std::lock_guard lock(evaluatorMutex());
  auto& evaluator = installedEvaluator();
  if (!evaluator) evaluator = std::make_shared<ZIVRecordingAudienceEvaluator>();
  return evaluator;
}

// Passing null empties the slot, so the next sharedInstance call makes a fresh recording
// evaluator.
void ZIVAudienceEvaluating::setSharedInstance(std::shared_ptr<ZIVAudienceEvaluating> evaluator) {
  std::lock_guard lock(evaluatorMutex());
  installedEvaluator() = std::move(evaluator);
}

ZIVAudienceEvaluating::AudienceMaker ZIVAudienceEvaluating::audienceMaker() {
  std::lock_guard lock(evaluatorMutex());
  return installedMaker();
}

void ZIVAudienceEvaluating::setAudienceMaker(AudienceMaker maker) {
  std::lock_guard lock(evaluatorMutex());
  installedMaker() = std::move(maker);
}

bool ZIVRecordingAudienceEvaluator::updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) {
  // Records only the count; three audiences, for example, give "3 audiences".
  recorder_.record("ZIVAudienceEvaluating.updateAudiences", std::to_string(audiences.size()) + " audiences");
  return true;
}

std::shared_ptr<ZIVAudienceTimestampsCache> ZIVRecordingAudienceEvaluator::newTimestampsCache() {
  return std::make_shared<ZIVAudienceTimestampsCache>();
}

std::optional<ZIVAudienceEvaluating::LeafResults> ZIVRecordingAudienceEvaluator::resultsForBundling() {
  recorder_.tally("ZIVAudienceEvaluating.resultsForBundling");
  return LeafResults{};
}

void ZIVRecordingAudienceEvaluator::clearEvaluationResultsForSessionScopedFilters() {
  recorder_.record("ZIVAudienceEvaluating.clearEvaluationResultsForSessionScopedFilters");
}

}  // namespace analytics
