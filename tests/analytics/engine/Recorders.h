#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/ZIVAudienceEvaluating.h"
#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"
#include "analytics/engine/ZIVReceiptFacts.h"
#include "analytics/engine/ZIVScreenViewReporting.h"

// Stand-ins for the parts built on the engine, which keep what reached them, for tests that
// check what the engine asks of a part without the part itself (install them through
// ZIVExtensions::ScopeForTesting).

namespace analytics {

// One call that reached a stand-in.
struct ZIVSeamCall {
  std::string method;  // e.g. "ZIVScreenViewReporting.collectionDidEnable"
  std::string detail;  // the arguments that identify the call (names, never values)

  bool operator==(const ZIVSeamCall&) const = default;
};

// What reached a stand-in: the last kKept calls and a count of all of them. Thread-safe.
class ZIVSeamRecorder {
 public:
  static constexpr size_t kKept = 1000;

  void record(std::string method, std::string detail = {});
  std::vector<ZIVSeamCall> calls() const;
  // Every call since creation, also those no longer kept.
  uint64_t count() const;
  // The kept calls of `method`.
  std::vector<ZIVSeamCall> callsOf(const std::string& method) const;

  // Counts a call reached on every event, without a kept call.
  void tally(const std::string& method);
  // How often `method` was tallied.
  uint64_t tallyOf(const std::string& method) const;

 private:
  mutable std::mutex mutex_;
  std::deque<ZIVSeamCall> calls_;
  uint64_t count_ = 0;
  std::map<std::string, uint64_t, std::less<>> tallies_;
};

// Keeps nothing, answers YES to every evaluation and gives no results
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

// Set and clear are recorded (detail: the name, and for a
// clear also the clear event's name); the list is empty; events are only counted
// (recorder().tallyOf) and give no events to write.
class ZIVRecordingConditionalUserPropertyController : public ZIVConditionalUserPropertyControlling {
 public:
  std::optional<Events> processEventOnWorkerQueue(const std::shared_ptr<ZIVEvent>&) override {
    recorder_.tally("ZIVConditionalUserPropertyControlling.processEventOnWorkerQueue");
    return Events{};
  }
  void setConditionalUserProperty(const ZIVConditionalUserProperty* record, const std::string& name) override;
  void clearConditionalUserPropertyWithClearEvent(std::shared_ptr<ZIVEvent> clearEvent,
                                                  const std::string& name) override;
  std::optional<Records> conditionalUserPropertiesWithNamePrefix(const std::optional<std::string>& prefix,
                                                                 const std::optional<std::string>& origin) override;

  const ZIVSeamRecorder& recorder() const { return recorder_; }

 private:
  ZIVSeamRecorder recorder_;
};

// No receipt is authentic; each question is recorded.
class ZIVRecordingReceiptFacts : public ZIVReceiptFacts {
 public:
  bool isReceiptAuthentic() override {
    recorder_.record("ZIVReceiptFacts.isReceiptAuthentic");
    return false;
  }
  const ZIVSeamRecorder& recorder() const { return recorder_; }

 private:
  ZIVSeamRecorder recorder_;
};

// Screen events and names are recorded; no screen is known.
class ZIVRecordingScreenViewReporting : public ZIVScreenViewReporting {
 public:
  void trackScreenWithParameters(const ZIVObjectParameters& parameters, double timestamp) override;
  void setScreenName(const std::optional<std::string>& screenName,
                     const std::optional<std::string>& screenClass) override;
  void setScreenName(const std::optional<std::string>& screenName, const std::optional<std::string>& screenClass,
                     const std::shared_ptr<uikit::UIViewController>& viewController) override;
  std::pair<std::optional<std::string>, std::optional<std::string>> getScreenName() override { return {}; }
  std::optional<ZIVObjectParameters> screenParameters() override { return std::nullopt; }
  void collectionDidEnable() override { recorder_.record("ZIVScreenViewReporting.collectionDidEnable"); }
  bool isAppActive() override { return false; }

  const ZIVSeamRecorder& recorder() const { return recorder_; }

 private:
  ZIVSeamRecorder recorder_;
};

}  // namespace analytics
