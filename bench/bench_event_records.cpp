// Event records against a floor measured in the same run: building and encoding the same
// Event message directly through the by-slot accessors, without validation or cleaning.
// The goal is to stay within three times the floor ("x_floor" <= 3) for an app-style
// event of 10 parameters and for a "purchase" with 200 items of 5 parameters each.
// The copy of a clean event is timed alone: it copies no parameter map.
//
//   bench_event_records --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadFields.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVEvent.h"

namespace {

using namespace analytics;
using foundation::PlistValue;

constexpr double kTimestamp = 1700000000.123;
constexpr double kPreviousTimestamp = 1699999000.5;

// --- The data ------------------------------------------------------------------------

ZIVObjectParameters appParameters() {
  ZIVObjectParameters parameters;
  for (int i = 0; i < 10; ++i) {
    std::string name = "param_" + std::to_string(i);
    if (i % 3 == 0) parameters[name] = PlistValue("value_" + std::to_string(i * 7919));
    if (i % 3 == 1) parameters[name] = PlistValue(int64_t{i} * 104729);
    if (i % 3 == 2) parameters[name] = PlistValue(i * 0.25);
  }
  return parameters;
}

PlistValue::Dictionary itemParameters(int i) {
  return {{"item_id", PlistValue("sku_" + std::to_string(i))},
          {"item_name", PlistValue("Item " + std::to_string(i))},
          {"item_brand", PlistValue("Brand")},
          {"price", PlistValue(9.99 + i)},
          {"quantity", PlistValue(int64_t{1 + i % 3})}};
}

ZIVObjectParameters purchaseParameters() {
  PlistValue::Array items;
  for (int i = 0; i < 200; ++i) items.emplace_back(itemParameters(i));
  return {{"items", PlistValue(std::move(items))}};
}

// --- The floor: the same message straight through the accessors ----------------------

std::unique_ptr<NanoMessageBase> floorParam(const std::string* name, const PlistValue& value) {
  auto param = ZIVPBEventParam::create();
  if (name) NanoSetString(param.get(), event_param_slot::kName, *name);
  if (const auto* text = value.asString()) NanoSetString(param.get(), event_param_slot::kStringValue, *text);
  if (auto integer = value.asInteger()) NanoSetInt64(param.get(), event_param_slot::kIntValue, *integer);
  if (value.kind() == PlistValue::Kind::Real) {
    NanoSetDouble(param.get(), event_param_slot::kDoubleValue, *value.asReal());
  }
  return param;
}

std::vector<uint8_t> floorEncode(const std::string& eventName, const ZIVObjectParameters& parameters) {
  auto event = ZIVPBEvent::create();
  NanoSetString(event.get(), event_slot::kName, eventName);
  setEventTimestamps(*event, kTimestamp, kPreviousTimestamp);
  std::vector<ArrayItem> params;
  static const std::string origin = "_o";
  params.emplace_back(floorParam(&origin, PlistValue("app")));
  for (const auto& [name, object] : parameters) {
    const auto& value = std::get<PlistValue>(object);
    if (const auto* array = value.asArray()) {
      auto param = ZIVPBEventParam::create();
      NanoSetString(param.get(), event_param_slot::kName, name);
      std::vector<ArrayItem> itemMessages;
      for (const PlistValue& item : *array) {
        auto itemMessage = ZIVPBEventParam::create();
        std::vector<ArrayItem> entries;
        for (const auto& [entryName, entry] : *item.asDictionary()) entries.emplace_back(floorParam(&entryName, entry));
        NanoSetArray(itemMessage.get(), event_param_slot::kNestedParams, entries);
        itemMessages.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(itemMessage)));
      }
      NanoSetArray(param.get(), event_param_slot::kNestedParams, itemMessages);
      params.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(param)));
      continue;
    }
    params.emplace_back(floorParam(&name, value));
  }
  NanoSetArray(event.get(), event_slot::kParams, params);
  return event->protoBuffer().value_or(std::vector<uint8_t>{});
}

// --- The records -----------------------------------------------------------------------

std::vector<uint8_t> recordEncode(const std::string& eventName, const ZIVObjectParameters& parameters) {
  auto event = ZIVEvent::initWithOrigin("app", true, eventName, kTimestamp, kPreviousTimestamp, parameters);
  return event->protoEvent()->protoBuffer().value_or(std::vector<uint8_t>{});
}

// Runs the benchmark loop over `work`, timing `floor` between iterations (outside the
// benchmark's own timing) so that both see the same machine load; reports the floor's
// mean time and the ratio of the two means.
void measureAgainstFloor(benchmark::State& state, const std::function<void()>& work,
                         const std::function<void()>& floor) {
  using Clock = std::chrono::steady_clock;
  Clock::duration workTime{}, floorTime{};
  for (auto _ : state) {
    state.PauseTiming();
    auto start = Clock::now();
    floor();
    floorTime += Clock::now() - start;
    state.ResumeTiming();
    start = Clock::now();
    work();
    workTime += Clock::now() - start;
  }
  state.counters["floor_us"] = std::chrono::duration<double, std::micro>(floorTime).count() /
                               static_cast<double>(state.iterations());
  state.counters["x_floor"] = std::chrono::duration<double>(workTime) / std::chrono::duration<double>(floorTime);
}

void BM_AppEvent10Params(benchmark::State& state) {
  static const ZIVObjectParameters parameters = appParameters();
  measureAgainstFloor(
      state, [] { benchmark::DoNotOptimize(recordEncode("level_complete", parameters)); },
      [] { benchmark::DoNotOptimize(floorEncode("level_complete", parameters)); });
}

void BM_Purchase200Items(benchmark::State& state) {
  static const ZIVObjectParameters parameters = purchaseParameters();
  measureAgainstFloor(
      state, [] { benchmark::DoNotOptimize(recordEncode("purchase", parameters)); },
      [] { benchmark::DoNotOptimize(floorEncode("purchase", parameters)); });
}

void BM_CopyWithPreviousTimestamp(benchmark::State& state) {
  static const auto event =
      ZIVEvent::initWithOrigin("app", true, "level_complete", kTimestamp, kPreviousTimestamp, appParameters());
  for (auto _ : state) benchmark::DoNotOptimize(event->copyWithPreviousTimestamp(kTimestamp - 1));
}

BENCHMARK(BM_AppEvent10Params)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Purchase200Items)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyWithPreviousTimestamp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The record and the floor must encode the same bytes, or the comparison means nothing.
  for (const auto& [name, parameters] :
       {std::pair{std::string("level_complete"), appParameters()}, std::pair{std::string("purchase"), purchaseParameters()}}) {
    if (recordEncode(name, parameters) != floorEncode(name, parameters)) {
      std::fprintf(stderr, "the floor does not encode the same bytes as the record for %s\n", name.c_str());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
