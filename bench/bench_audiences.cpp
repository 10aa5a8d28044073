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

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/audiences/ZIVAudienceTimestampsCache.h"
#include "analytics/audiences/ZIVFilterEvaluation.h"
#include "analytics/audiences/ZIVPreparedFilterCache.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "bench/AgainstFloor.h"
#include "platform/foundation/CaseFolding.h"
#include "platform/foundation/Decimal.h"
#include "platform/foundation/RegularExpression.h"

namespace {

using namespace analytics;

constexpr int kAudiences = 50;
const char* const kPattern = "^gold.*[0-9]+$";

std::vector<uint8_t> bytesOf(const NanoMessageBase& message) { return message.protoBuffer().value(); }

std::unique_ptr<ZIVPBFilter> parameterFilter(const std::string& parameter, const ZIVPBNumberFilter* number,
                                             const ZIVPBStringFilter* text) {
  auto filter = ZIVPBFilter::create();
  NanoSetString(filter.get(), filter_slot::kParamName, parameter);
  if (number) NanoSetMessage(filter.get(), filter_slot::kNumberFilter, *number);
  if (text) NanoSetMessage(filter.get(), filter_slot::kStringFilter, *text);
  return filter;
}

std::unique_ptr<ZIVPBNumberFilter> numberFilter(int32_t type, const char* value, const char* min = nullptr,
                                                const char* max = nullptr) {
  auto filter = ZIVPBNumberFilter::create();
  NanoSetInt32(filter.get(), number_filter_slot::kComparisonType, type);
  if (value) NanoSetString(filter.get(), number_filter_slot::kComparisonValue, value);
  if (min) NanoSetString(filter.get(), number_filter_slot::kMin, min);
  if (max) NanoSetString(filter.get(), number_filter_slot::kMax, max);
  return filter;
}

std::unique_ptr<ZIVPBStringFilter> stringFilter(int32_t type, const std::string& expression) {
  auto filter = ZIVPBStringFilter::create();
  NanoSetInt32(filter.get(), string_filter_slot::kMatchType, type);
  if (type == kStringMatchInList) {
    std::vector<ArrayItem> list;
    list.emplace_back(std::string("silver"));
    list.emplace_back(expression);
    NanoSetArray(filter.get(), string_filter_slot::kExpressionList, list);
  } else {
    NanoSetString(filter.get(), string_filter_slot::kExpression, expression);
  }
  return filter;
}

ZIVEventFilter stored(int32_t audience, int32_t id, const ZIVPBFilter* parameter, const ZIVPBNumberFilter* count) {
  auto filter = ZIVPBEventFilter::create();
  NanoSetInt32(filter.get(), event_filter_slot::kFilterID, id);
  NanoSetString(filter.get(), event_filter_slot::kEventName, "purchase");
  if (parameter) {
    std::vector<ArrayItem> items;
    items.emplace_back(ZIVPBFilter::fromInfo(parameter->messageInfo()));
    NanoSetArray(filter.get(), event_filter_slot::kFilters, items);
  }
  if (count) NanoSetMessage(filter.get(), event_filter_slot::kCountFilter, *count);
  return ZIVEventFilter::initWithAudienceID(audience, id, "purchase", bytesOf(*filter), false, false, false);
}

struct Workload {
  ZIVParameters parameters;
  ZIVEventAggregates aggregates = *ZIVEventAggregates::initWithName("purchase", 7, 7, 3, 0);
  std::vector<ZIVEventFilter> filters;
  // The floor's prepared operands.
  foundation::Decimal countBound = foundation::Decimal(2);
  foundation::Decimal min = foundation::Decimal(1);
  foundation::Decimal max = foundation::Decimal(100);
  double doubleBound = 0.5;
  std::vector<std::string> folded;  // per audience, the literal expression folded
  std::vector<int32_t> literalType;
  std::vector<std::shared_ptr<foundation::RegularExpression>> patterns;
};

Workload makeWorkload() {
  Workload w;
  for (int i = 0; i < 4; ++i) w.parameters["s" + std::to_string(i)] = ZIVValue::initWithString("Gold member 2024");
  for (int i = 0; i < 3; ++i) w.parameters["i" + std::to_string(i)] = ZIVValue::initWithInt64(42 + i);
  for (int i = 0; i < 3; ++i) w.parameters["d" + std::to_string(i)] = ZIVValue::initWithDouble(0.75 + i);
  auto count = numberFilter(kNumberCompareGreaterThan, "2");
  auto between = numberFilter(kNumberCompareBetween, nullptr, "1", "100");
  auto greater = numberFilter(kNumberCompareGreaterThan, "0.5");
  auto onInteger = parameterFilter("i0", between.get(), nullptr);
  auto onDouble = parameterFilter("d0", greater.get(), nullptr);
  const std::string literals[] = {"GOLD", "2024", "MEMBER", "gold member 2024", "gold member 2024"};
  for (int a = 0; a < kAudiences; ++a) {
    const int32_t type = kStringMatchBeginsWith + a % 5;
    auto literal = stringFilter(type, literals[a % 5]);
    auto regex = stringFilter(kStringMatchRegex, kPattern);
    auto onString = parameterFilter("s0", nullptr, literal.get());
    auto onPattern = parameterFilter("s1", nullptr, regex.get());
    w.filters.push_back(stored(a, 0, nullptr, count.get()));
    w.filters.push_back(stored(a, 1, onInteger.get(), nullptr));
    w.filters.push_back(stored(a, 2, onDouble.get(), nullptr));
    w.filters.push_back(stored(a, 3, onString.get(), nullptr));
    w.filters.push_back(stored(a, 4, onPattern.get(), nullptr));
    w.folded.push_back(foundation::foldCase(literals[a % 5]));
    w.literalType.push_back(type);
    w.patterns.push_back(foundation::RegularExpression::compile(kPattern, true, nullptr));
  }
  return w;
}

// The same 250 comparisons on prepared operands.
int floorPass(const Workload& w) {
  int yes = 0;
  for (int a = 0; a < kAudiences; ++a) {
    yes += foundation::Decimal(int64_t{w.aggregates.lifetimeCount()}) > w.countBound;
    const auto& i0 = w.parameters.find("i0")->second;
    const foundation::Decimal integer(i0->int64Value());
    yes += w.min <= integer && integer <= w.max;
    yes += w.parameters.find("d0")->second->doubleValue() > w.doubleBound;
    const std::string text = foundation::foldCase(*w.parameters.find("s0")->second->stringValue());
    const std::string& e = w.folded[static_cast<size_t>(a)];
    switch (w.literalType[static_cast<size_t>(a)]) {
      case kStringMatchBeginsWith: yes += text.starts_with(e); break;
      case kStringMatchEndsWith: yes += text.ends_with(e); break;
      case kStringMatchContains: yes += text.find(e) != std::string::npos; break;
      default: yes += text == e; break;
    }
    yes += w.patterns[static_cast<size_t>(a)]->search(*w.parameters.find("s1")->second->stringValue()) ==
           foundation::RegularExpression::SearchResult::kMatch;
  }
  return yes;
}

// The 250 filters as stored, through `cache` when given (else decoded and checked afresh).
int workPass(const Workload& w, ZIVPreparedFilterCache* cache) {
  int yes = 0;
  for (const auto& filter : w.filters) {
    const auto answer = cache ? cache->evaluateEventFilter(filter, w.parameters, &w.aggregates)
                              : evaluateStoredEventFilter(filter, w.parameters, &w.aggregates);
    yes += answer == true;
  }
  return yes;
}

// Argument 1: through the prepared-filter cache; 0: without it.
void BM_EvaluateOneEvent(benchmark::State& state) {
  static const Workload w = makeWorkload();
  ZIVPreparedFilterCache prepared;
  ZIVPreparedFilterCache* cache = state.range(0) ? &prepared : nullptr;
  const int yes = workPass(w, cache);  // fills the cache
  benchsupport::BestTimes best;
  benchsupport::measureAgainstFloor(state, best, [] { return floorPass(w); }, [&] { return workPass(w, cache); });
  state.counters["best_x_floor"] = best.work / best.floor;
  state.counters["best_us"] = best.work * 1e6;
  state.counters["best_floor_us"] = best.floor * 1e6;
  state.counters["yes"] = yes;
  state.counters["floor_yes"] = floorPass(w);
}
BENCHMARK(BM_EvaluateOneEvent)->ArgName("cached")->Arg(1)->Arg(0)->Iterations(200);

void BM_CatastrophicPatterns(benchmark::State& state) {
  auto regex = stringFilter(kStringMatchRegex, "(a+)+$");
  auto onPattern = parameterFilter("s", nullptr, regex.get());
  std::vector<ZIVEventFilter> filters;
  for (int i = 0; i < 250; ++i) filters.push_back(stored(i, 0, onPattern.get(), nullptr));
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

// Bytes in use on the heap, the large blocks glibc maps on their own included.
size_t heapInUse() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_TimestampsCacheMemory(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ZIVEventFilter> sequence;
    std::vector<ZIVEventFilter> dynamic;
    for (int a = 0; a < kAudiences; ++a) {
      sequence.push_back(ZIVEventFilter::initWithAudienceID(a, 0, "purchase", {}, false, false, true));
      dynamic.push_back(ZIVEventFilter::initWithAudienceID(a, 1, "purchase", {}, false, true, false));
    }
    const size_t before = heapInUse();
    auto cache = std::make_unique<audiences::ZIVAudienceTimestampsCache>();
    for (int a = 0; a < kAudiences; ++a) cache->populateCachedTimestamps(nullptr, a);
    constexpr int kEvents = 100000;
    for (int e = 0; e < kEvents; ++e) {
      for (int a = 0; a < kAudiences; ++a) {
        cache->addEvaluationTimestamp(1.0e9 + e, sequence[static_cast<size_t>(a)]);
        cache->addEvaluationTimestamp(1.0e9 + e, dynamic[static_cast<size_t>(a)]);
      }
    }
    const size_t held = heapInUse() - before;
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

int main(int argc, char** argv) {
  std::printf("ICU %s, SQLite %s\n", U_ICU_VERSION, sqlite3_libversion());
  // Refusals and warnings are the work's, not the console's.
  analytics::ZIVMonitor::shared()->setLogLevel(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
