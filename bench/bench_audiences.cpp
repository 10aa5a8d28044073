// The audience evaluation's costs (best iterations; the ICU and SQLite versions printed):
//  1. One event (10 parameters: strings, integers, doubles; the counters of its name)
//     against 50 audiences x 5 event filters of its name, as the stored bytes the database
//     returns (a count filter, number filters on an integer and a double parameter, a
//     case-insensitive string filter of each literal match type, one regular expression per
//     audience), through the component's prepared-filter cache (filled before the timing)
//     and, as a second run, through evaluateStoredEventFilter without it. Floor: a bare loop making the same 250
//     comparisons with the same parameter look-ups on operands prepared outside the timing
//     (Decimals, doubles, folded expressions, each pattern compiled once through ICU under
//     the same limit). Goal: within 3x with the cache. Also one event against 250 patterns
//     that backtrack catastrophically, each stopped by the step limit, with and without it.
//  3a. Memory of one timestamps cache recording 100,000 events at distinct seconds for a
//     sequence filter and a dynamic filter of each of the 50 audiences, then written out
//     once: heap bytes in use (mallinfo2, after minus before) per held time, against the
//     8 bytes per time of flat arrays of the same times. Goal: within 2x.
// The audience manager on a database file (2 and 3b) is bench_audiences_manager; the
// conditional-property step (4) bench_audiences_conditional.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/audiences/ZIVAudienceTimestampsCache.h"
#include "analytics/audiences/ZIVFilterEvaluation.h"
#include "analytics/audiences/ZIVPreparedFilterCache.h"
#include "bench/AgainstFloor.h"
#include "bench/AudienceWorkload.h"

namespace {

using namespace analytics;
using benchsupport::AudienceWorkload;

constexpr int kAudiences = benchsupport::kWorkloadAudiences;

// The 250 filters as stored, through `cache` when given (else decoded and checked afresh).
int workPass(const AudienceWorkload& w, ZIVPreparedFilterCache* cache) {
  int yes = 0;
  for (const auto& filter : w.filters) {
    const auto answer = cache ? cache->evaluateEventFilter(filter, *w.parameters, &w.aggregates)
                              : evaluateStoredEventFilter(filter, *w.parameters, &w.aggregates);
    yes += answer == true;
  }
  return yes;
}

// Argument 1: through the prepared-filter cache; 0: without it.
void BM_EvaluateOneEvent(benchmark::State& state) {
  static const AudienceWorkload w = benchsupport::makeAudienceWorkload();
  ZIVPreparedFilterCache prepared;
  ZIVPreparedFilterCache* cache = state.range(0) ? &prepared : nullptr;
  const int yes = workPass(w, cache);  // fills the cache
  benchsupport::BestTimes best;
  benchsupport::measureAgainstFloor(
      state, best, [] { return benchsupport::workloadFloorPass(w); }, [&] { return workPass(w, cache); });
  state.counters["best_x_floor"] = best.work / best.floor;
  state.counters["best_us"] = best.work * 1e6;
  state.counters["best_floor_us"] = best.floor * 1e6;
  state.counters["yes"] = yes;
  state.counters["floor_yes"] = benchsupport::workloadFloorPass(w);
}
BENCHMARK(BM_EvaluateOneEvent)->ArgName("cached")->Arg(1)->Arg(0)->Iterations(200);

void BM_CatastrophicPatterns(benchmark::State& state) {
  auto regex = benchsupport::stringFilter(kStringMatchRegex, "(a+)+$");
  auto onPattern = benchsupport::parameterFilter("s", nullptr, regex.get());
  std::vector<ZIVEventFilter> filters;
  for (int i = 0; i < 250; ++i) filters.push_back(benchsupport::storedEventFilter(i, 0, onPattern.get(), nullptr));
  const ZIVParameters parameters{{"s", ZIVValue::initWithString(std::string(28, 'a') + "b")}};
  ZIVPreparedFilterCache prepared;
  ZIVPreparedFilterCache* cache = state.range(0) ? &prepared : nullptr;
  for (auto _ : state) {
    for (const auto& filter : filters) {
      benchmark::DoNotOptimize(cache ? cache->evaluateEventFilter(filter, parameters, nullptr)
                                     : evaluateStoredEventFilter(filter, parameters, nullptr));
    }
  }
}
BENCHMARK(BM_CatastrophicPatterns)->ArgName("cached")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TimestampsCacheMemory(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ZIVEventFilter> sequence;
    std::vector<ZIVEventFilter> dynamic;
    for (int a = 0; a < kAudiences; ++a) {
      sequence.push_back(ZIVEventFilter::initWithAudienceID(a, 0, "purchase", {}, false, false, true));
      dynamic.push_back(ZIVEventFilter::initWithAudienceID(a, 1, "purchase", {}, false, true, false));
    }
    const size_t before = benchsupport::heapInUse();
    auto cache = std::make_unique<audiences::ZIVAudienceTimestampsCache>();
    for (int a = 0; a < kAudiences; ++a) cache->populateCachedTimestamps(nullptr, a);
    constexpr int kEvents = 100000;
    for (int e = 0; e < kEvents; ++e) {
      for (int a = 0; a < kAudiences; ++a) {
        cache->addEvaluationTimestamp(1.0e9 + e, sequence[static_cast<size_t>(a)]);
        cache->addEvaluationTimestamp(1.0e9 + e, dynamic[static_cast<size_t>(a)]);
      }
    }
    const size_t held = benchsupport::heapInUse() - before;
    size_t written = 0;
    for (int a = 0; a < kAudiences; ++a) written += cache->sequenceTimestampsForAudienceID(a)->size();
    benchmark::DoNotOptimize(written);
    const double times = static_cast<double>(kEvents) * kAudiences + kAudiences;
    state.counters["bytes_per_time"] = static_cast<double>(held) / times;
    state.counters["x_flat"] = static_cast<double>(held) / (times * 8.0);
  }
}
BENCHMARK(BM_TimestampsCacheMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runAudienceBenchmarks(argc, argv); }
