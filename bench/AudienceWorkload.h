#pragma once

// The audience benchmarks' shared workload: one "purchase" event (10 parameters: strings,
// integers, doubles; the counters of its name) and 50 audiences of 5 event filters on its
// name, as the stored bytes the database returns (a count filter, number filters on an
// integer and a double parameter, a case-insensitive string filter of one literal match
// type, one regular expression), with the floor's operands prepared once (Decimals,
// doubles, folded expressions, each pattern compiled through ICU under the same limit).
// Also the heap in use as glibc counts it, for the memory figures, and the benchmarks' main.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analytics/audiences/ZIVFilterEvaluation.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/foundation/CaseFolding.h"
#include "platform/foundation/Decimal.h"
#include "platform/foundation/RegularExpression.h"

namespace benchsupport {

using namespace analytics;

inline constexpr int kWorkloadAudiences = 50;
inline constexpr int kWorkloadFiltersPerAudience = 5;
inline const char* const kWorkloadEventName = "purchase";
inline const char* const kWorkloadPattern = "^gold.*[0-9]+$";

// Bytes in use on the heap, the large blocks glibc maps on their own included.
inline size_t heapInUse() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

inline std::vector<uint8_t> bytesOf(const NanoMessageBase& message) { return message.protoBuffer().value(); }

inline std::unique_ptr<ZIVPBFilter> parameterFilter(const std::string& parameter, const ZIVPBNumberFilter* number,
                                                    const ZIVPBStringFilter* text) {
  auto filter = ZIVPBFilter::create();
  NanoSetString(filter.get(), filter_slot::kParamName, parameter);
  if (number) NanoSetMessage(filter.get(), filter_slot::kNumberFilter, *number);
  if (text) NanoSetMessage(filter.get(), filter_slot::kStringFilter, *text);
  return filter;
}

inline std::unique_ptr<ZIVPBNumberFilter> numberFilter(int32_t type, const char* value, const char* min = nullptr,
                                                       const char* max = nullptr) {
  auto filter = ZIVPBNumberFilter::create();
  NanoSetInt32(filter.get(), number_filter_slot::kComparisonType, type);
  if (value) NanoSetString(filter.get(), number_filter_slot::kComparisonValue, value);
  if (min) NanoSetString(filter.get(), number_filter_slot::kMin, min);
  if (max) NanoSetString(filter.get(), number_filter_slot::kMax, max);
  return filter;
}

inline std::unique_ptr<ZIVPBStringFilter> stringFilter(int32_t type, const std::string& expression) {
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

// How a stored event filter is flagged (the database reads the flags from its bytes).
struct FilterFlags {
  bool sessionScoped = false;
  bool dynamic = false;
  bool sequence = false;
};

// An event filter of `kWorkloadEventName` as the database hands it out.
inline ZIVEventFilter storedEventFilter(int32_t audience, int32_t id, const ZIVPBFilter* parameter,
                                        const ZIVPBNumberFilter* count, FilterFlags flags = {}) {
  auto filter = ZIVPBEventFilter::create();
  NanoSetInt32(filter.get(), event_filter_slot::kFilterID, id);
  NanoSetString(filter.get(), event_filter_slot::kEventName, kWorkloadEventName);
  if (parameter) {
    std::vector<ArrayItem> items;
    items.emplace_back(ZIVPBFilter::fromInfo(parameter->messageInfo()));
    NanoSetArray(filter.get(), event_filter_slot::kFilters, items);
  }
  if (count) NanoSetMessage(filter.get(), event_filter_slot::kCountFilter, *count);
  if (flags.sessionScoped) NanoSetBool(filter.get(), event_filter_slot::kSessionScoped, true);
  if (flags.dynamic) NanoSetBool(filter.get(), event_filter_slot::kDynamic, true);
  if (flags.sequence) NanoSetBool(filter.get(), event_filter_slot::kSequence, true);
  return ZIVEventFilter::initWithAudienceID(audience, id, kWorkloadEventName, bytesOf(*filter), flags.sessionScoped,
                                            flags.dynamic, flags.sequence);
}

struct AudienceWorkload {
  ZIVParametersPtr parameters;
  ZIVEventAggregates aggregates = *ZIVEventAggregates::initWithName(kWorkloadEventName, 7, 7, 3, 0);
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

// Every filter flagged with `flags`.
inline AudienceWorkload makeAudienceWorkload(FilterFlags flags = {}) {
  AudienceWorkload w;
  ZIVParameters parameters;
  for (int i = 0; i < 4; ++i) parameters["s" + std::to_string(i)] = ZIVValue::initWithString("Gold member 2024");
  for (int i = 0; i < 3; ++i) parameters["i" + std::to_string(i)] = ZIVValue::initWithInt64(42 + i);
  for (int i = 0; i < 3; ++i) parameters["d" + std::to_string(i)] = ZIVValue::initWithDouble(0.75 + i);
  w.parameters = std::make_shared<const ZIVParameters>(std::move(parameters));
  auto count = numberFilter(kNumberCompareGreaterThan, "2");
  auto between = numberFilter(kNumberCompareBetween, nullptr, "1", "100");
  auto greater = numberFilter(kNumberCompareGreaterThan, "0.5");
  auto onInteger = parameterFilter("i0", between.get(), nullptr);
  auto onDouble = parameterFilter("d0", greater.get(), nullptr);
  const std::string literals[] = {"GOLD", "2024", "MEMBER", "gold member 2024", "gold member 2024"};
  for (int a = 0; a < kWorkloadAudiences; ++a) {
    const int32_t type = kStringMatchBeginsWith + a % 5;
    auto literal = stringFilter(type, literals[a % 5]);
    auto regex = stringFilter(kStringMatchRegex, kWorkloadPattern);
    auto onString = parameterFilter("s0", nullptr, literal.get());
    auto onPattern = parameterFilter("s1", nullptr, regex.get());
    w.filters.push_back(storedEventFilter(a, 0, nullptr, count.get(), flags));
    w.filters.push_back(storedEventFilter(a, 1, onInteger.get(), nullptr, flags));
    w.filters.push_back(storedEventFilter(a, 2, onDouble.get(), nullptr, flags));
    w.filters.push_back(storedEventFilter(a, 3, onString.get(), nullptr, flags));
    w.filters.push_back(storedEventFilter(a, 4, onPattern.get(), nullptr, flags));
    w.folded.push_back(foundation::foldCase(literals[a % 5]));
    w.literalType.push_back(type);
    w.patterns.push_back(foundation::RegularExpression::compile(kWorkloadPattern, true, nullptr));
  }
  return w;
}

// The same 250 comparisons as the workload's filters, with the same parameter look-ups,
// on the prepared operands. Answers the number of YES.
inline int workloadFloorPass(const AudienceWorkload& w) {
  const ZIVParameters& parameters = *w.parameters;
  int yes = 0;
  for (int a = 0; a < kWorkloadAudiences; ++a) {
    yes += foundation::Decimal(int64_t{w.aggregates.lifetimeCount()}) > w.countBound;
    const auto& i0 = parameters.find("i0")->second;
    const foundation::Decimal integer(i0->int64Value());
    yes += w.min <= integer && integer <= w.max;
    yes += parameters.find("d0")->second->doubleValue() > w.doubleBound;
    const std::string text = foundation::foldCase(*parameters.find("s0")->second->stringValue());
    const std::string& e = w.folded[static_cast<size_t>(a)];
    switch (w.literalType[static_cast<size_t>(a)]) {
      case kStringMatchBeginsWith: yes += text.starts_with(e); break;
      case kStringMatchEndsWith: yes += text.ends_with(e); break;
      case kStringMatchContains: yes += text.find(e) != std::string::npos; break;
      default: yes += text == e; break;
    }
    yes += w.patterns[static_cast<size_t>(a)]->search(*parameters.find("s1")->second->stringValue()) ==
           foundation::RegularExpression::SearchResult::kMatch;
  }
  return yes;
}

// An audience benchmark's main: prints the ICU and SQLite versions the figures depend on,
// silences the monitor (refusals and warnings are the work's, not the console's) and runs
// the benchmarks the command line selects.
inline int runAudienceBenchmarks(int argc, char** argv) {
  std::printf("ICU %s, SQLite %s\n", U_ICU_VERSION, sqlite3_libversion());
  analytics::ZIVMonitor::shared()->setLogLevel(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsupport
