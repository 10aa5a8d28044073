#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analytics/engine/ZIVSeamRecorder.h"
#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/ConfigurationMessages.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVEventAggregates.h"

namespace analytics {

class ZIVAudience;
class ZIVDatabase;

// What the evaluator remembers of the timestamps it has looked at while one bundle is
// built; made fresh for every bundle and handed back on each call of that bundle. The
// evaluator may subclass it; the default keeps nothing.
class ZIVAudienceTimestampsCache {
 public:
  virtual ~ZIVAudienceTimestampsCache() = default;
};

// What bundling and the configuration fetch ask of the audiences: evaluate every event and
// user property of a bundle against the audiences' filters, hand the leaf results to the
// bundle, forget the session-scoped results when a session starts, and take the
// configuration's audiences when one is installed.
//
// Contract: NO (or nothing for the results) means a database failure only. A filter or
// audience definition the evaluator cannot evaluate is skipped and logged by the evaluator
// itself, never answered as NO: a NO abandons the bundle being built, and a NO that
// repeats for the same data would stop every later upload.
//
// Worker queue only, except sharedInstance/setSharedInstance (any thread).
class ZIVAudienceEvaluating {
 public:
  using LeafResults = std::vector<std::unique_ptr<ZIVPBAudienceLeafFilterResult>>;

  virtual ~ZIVAudienceEvaluating() = default;
  // Takes the audiences of an installed configuration (slot 5 of the configuration).
  [[nodiscard]] virtual bool updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) = 0;
  virtual std::shared_ptr<ZIVAudienceTimestampsCache> newTimestampsCache() = 0;
  [[nodiscard]] virtual bool evaluateFiltersForEvent(const ZIVEvent& event, const ZIVEventAggregates& aggregates,
                                                     ZIVAudienceTimestampsCache& cache) = 0;
  // `cache` and `evaluationTime` (seconds since 1970) may be absent (a session start's
  // re-evaluation).
  [[nodiscard]] virtual bool evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute& property,
                                                                ZIVAudienceTimestampsCache* cache,
                                                                std::optional<double> evaluationTime) = 0;
  // The leaf results a bundle carries (field 28); nothing on failure.
  virtual std::optional<LeafResults> resultsForBundling() = 0;
  virtual void clearEvaluationResultsForSessionScopedFilters() = 0;

  // The process's evaluator: the recording default when no audiences are installed.
  static std::shared_ptr<ZIVAudienceEvaluating> sharedInstance();
  // Installs `evaluator`; nullptr restores the default.
  static void setSharedInstance(std::shared_ptr<ZIVAudienceEvaluating> evaluator);

  // What the engine's set-up step "audience" makes: the audience component over the
  // engine's database, kept in the engine's state for bundling and the configuration
  // install; null (no database) fails the set-up. Without a maker the step only records
  // itself. Any thread.
  using AudienceMaker = std::function<std::shared_ptr<ZIVAudience>(std::shared_ptr<ZIVDatabase> database)>;
  static AudienceMaker audienceMaker();
  // Installs `maker`; an empty one restores the recording step.
  static void setAudienceMaker(AudienceMaker maker);
};

// Without audiences: keeps nothing, answers YES to every evaluation and gives no results
// (bundles carry no field 28). The configuration's audiences and the session
// clearing are recorded; the per-event and per-property evaluations only counted.
class ZIVRecordingAudienceEvaluator : public ZIVAudienceEvaluating {
 public:
  bool updateAudiences(const std::vector<std::unique_ptr<ZIVPBAudience>>& audiences) override;
  std::shared_ptr<ZIVAudienceTimestampsCache> newTimestampsCache() override;
  bool evaluateFiltersForEvent(const ZIVEvent&, const ZIVEventAggregates&, ZIVAudienceTimestampsCache&) override {
    recorder_.tally("ZIVAudienceEvaluating.evaluateFiltersForEvent");
    return true;
  }
  bool evaluateFiltersForNanoUserProperty(const ZIVPBUserAttribute&, ZIVAudienceTimestampsCache*,
                                          std::optional<double>) override {
    recorder_.tally("ZIVAudienceEvaluating.evaluateFiltersForNanoUserProperty");
    return true;
  }
  std::optional<LeafResults> resultsForBundling() override;
  void clearEvaluationResultsForSessionScopedFilters() override;

  const ZIVSeamRecorder& recorder() const { return recorder_; }

 private:
  ZIVSeamRecorder recorder_;
};

}  // namespace analytics
