// Encoding and decoding of upload messages through the message runtime, each beside a
// floor measured in the same run: nanopb itself encoding the same data from prepared
// generated structures, or decoding the same bytes into plain structures. Every runtime
// benchmark reports the floor's time ("floor_ms") and its own time over it ("x_floor"):
// encode against the encode floor, decode against the decode floor. The goal is 2x for
// encoding and 1.5x for decoding.
//
// The peak-memory benchmarks report the most heap one decode held ("peak_MB") and that
// over the input's size ("x_input"): an upload bundle, and a mebibyte of empty
// configuration items that the decode budget refuses.
//
//   bench_proto --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <pb_decode.h>
#include <pb_encode.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "analytics/proto/ConfigurationMessages.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/proto/measurement.pb.h"
#include "bench/NanopbFloor.h"
#include "platform/console/Console.h"

// --- Heap accounting for the peak-memory benchmarks ----------------------------------

namespace {

// Heap counting happens only while this is set, so the fixture's set-up and the timed benchmarks
// are not counted; decodePeak turns it on for one decode at a time.
std::atomic<bool> gTracking{false};
// Bytes held by blocks allocated while tracking was on, counted by their usable size; decodePeak
// resets it to zero before each decode, so it counts only from that point.
std::atomic<int64_t> gLive{0};
// The highest value gLive reached since the last reset.
std::atomic<int64_t> gPeak{0};

// Backs every replaced operator new below: one malloc per request, with the block's usable size
// added to the live count while tracking is on.
void* tracked(size_t size) {
  // A zero-byte request becomes one byte, so each new still returns a distinct non-null block.
  void* block = std::malloc(size == 0 ? 1 : size);
  // Throws on failure, as the standard operator new does, instead of returning null.
  if (block == nullptr) throw std::bad_alloc();
  if (gTracking.load(std::memory_order_relaxed)) {
    // fetch_add returns the count before the addition, so the size is added once more to get the
    // count after it; malloc_usable_size counts what the allocator reserved, which may exceed the
    // request.
    const int64_t live = gLive.fetch_add(static_cast<int64_t>(malloc_usable_size(block))) +
                         static_cast<int64_t>(malloc_usable_size(block));
    // The loop raises gPeak only while the new count is higher; a failed compare_exchange_weak
    // reloads peak, so a higher peak stored by another thread ends the loop.
    int64_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
  }
  return block;
}

// Backs every replaced operator delete; deleting null does nothing.
void untracked(void* block) {
  if (block == nullptr) return;
  // Subtracts the same usable size that tracked added, so a block allocated and freed within one
  // tracked decode nets to zero.
  if (gTracking.load(std::memory_order_relaxed)) gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
  std::free(block);
}

}  // namespace

// Replacing the global operators sends every new and delete in the program, standard containers
// included, through the counters above.
void* operator new(size_t size) { return tracked(size); }
void* operator new[](size_t size) { return tracked(size); }
void operator delete(void* block) noexcept { untracked(block); }
void operator delete[](void* block) noexcept { untracked(block); }
// The sized forms ignore the size and use the block's usable size, matching what tracked counted.
void operator delete(void* block, size_t) noexcept { untracked(block); }
void operator delete[](void* block, size_t) noexcept { untracked(block); }

namespace {

using namespace analytics;
using Bytes = std::vector<uint8_t>;

// 1,000 events of 10 parameters each give the bundle benchmarks 10,000 parameters.
constexpr int kEvents = 1000;
constexpr int kParams = 10;
// Target size of the batch: the fixture repeats the bundle until the batch's encoding reaches at
// least this many bytes.
constexpr size_t kBatchBytes = 10 * 1000 * 1000;

// --- The data, as plain values -------------------------------------------------------

struct ParamData {
  std::string name;
  int kind;  // 0 string, 1 integer, 2 double
  // makeEvents fills all three values; only the one matching kind is encoded by either builder.
  std::string text;
  int64_t integer;
  double real;
};

struct EventData {
  std::string name;
  int64_t timestamp;
  std::vector<ParamData> params;
};

// Builds the same data on every call. Names cycle through 37 values and timestamps step by 1,000.
// Parameter p has kind p % 3, so parameters 0, 3, 6 and 9 are strings, 1, 4 and 7 integers, and 2,
// 5 and 8 doubles. For example, event 2, parameter 4 has integer 2 × 7919 + 4 = 15842.
std::vector<EventData> makeEvents() {
  std::vector<EventData> events;
  for (int e = 0; e < kEvents; ++e) {
    EventData event{"event_" + std::to_string(e % 37), 1700000000000 + e * 1000, {}};
    for (int p = 0; p < kParams; ++p) {
      event.params.push_back(ParamData{"param_" + std::to_string(p), p % 3, "value_" + std::to_string(e * p),
                                       int64_t{e} * 7919 + p, e * 0.5 + p});
    }
    events.push_back(std::move(event));
  }
  return events;
}

// --- The runtime's messages ----------------------------------------------------------

std::unique_ptr<ZIVPBMeasurementBundle> runtimeBundle(const std::vector<EventData>& data) {
  // Builds the runtime's message through slot setters; the values match prepareFloor's, so both
  // sides encode the same bytes, which the fixture checks.
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetInt32(bundle.get(), bundle_slot::kProtocolVersion, 1);
  NanoSetString(bundle.get(), bundle_slot::kPlatform, "ios");
  NanoSetString(bundle.get(), bundle_slot::kAppID, "com.example.tallify");
  std::vector<ArrayItem> events;
  for (const EventData& eventData : data) {
    auto event = ZIVPBEvent::create();
    NanoSetString(event.get(), event_slot::kName, eventData.name);
    NanoSetInt64(event.get(), event_slot::kTimestamp, eventData.timestamp);
    std::vector<ArrayItem> params;
    for (const ParamData& paramData : eventData.params) {
      auto param = ZIVPBEventParam::create();
      NanoSetString(param.get(), event_param_slot::kName, paramData.name);
      // Exactly one value slot is set per parameter, chosen by kind, matching the has_ flags that
      // prepareFloor sets.
      if (paramData.kind == 0) NanoSetString(param.get(), event_param_slot::kStringValue, paramData.text);
      if (paramData.kind == 1) NanoSetInt64(param.get(), event_param_slot::kIntValue, paramData.integer);
      if (paramData.kind == 2) NanoSetDouble(param.get(), event_param_slot::kDoubleValue, paramData.real);
      // Each child is moved into the array as its base type; NanoSetArray hands the finished array
      // to the parent afterwards.
      params.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(param)));
    }
    NanoSetArray(event.get(), event_slot::kParams, params);
    events.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(event)));
  }
  NanoSetArray(bundle.get(), bundle_slot::kEvents, events);
  return bundle;
}

// --- The same data as prepared nanopb structures (the floor) -------------------------

bool encodeText(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  // nanopb passes the address of the callback's argument; prepareFloor stores a std::string
  // pointer there.
  const auto* text = static_cast<const std::string*>(*arg);
  // A callback field must write its own tag before the value.
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(text->data()), text->size());
}

// Repeated-submessage callback: arg points to a vector of floor wrappers, each giving its
// descriptor through T::fields. pb_encode_submessage encodes each item once to size it and once to
// write it, so nested callbacks run more than once.
template <class T>
bool encodeEach(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  for (const T& item : *static_cast<const std::vector<T>*>(*arg)) {
    // Stops at the first failure, so the whole encode reports false.
    if (!pb_encode_tag_for_field(stream, field) || !pb_encode_submessage(stream, T::fields, &item.message)) {
      return false;
    }
  }
  return true;
}

// Each wrapper pairs a generated structure with the descriptor that encodeEach needs, and it owns
// the vectors its callbacks point to.
struct FloorParam {
  static constexpr const pb_msgdesc_t* fields = &measurement_EventParam_msg;
  measurement_EventParam message = measurement_EventParam_init_zero;
};
struct FloorEvent {
  static constexpr const pb_msgdesc_t* fields = &measurement_Event_msg;
  measurement_Event message = measurement_Event_init_zero;
  std::vector<FloorParam> params;
};
struct FloorBundle {
  static constexpr const pb_msgdesc_t* fields = &measurement_MeasurementBundle_msg;
  measurement_MeasurementBundle message = measurement_MeasurementBundle_init_zero;
  std::vector<FloorEvent> events;
  // The bundle's own copies of the two strings, so the callbacks have addresses that stay valid.
  std::string platform = "ios";
  std::string appID = "com.example.tallify";
};

// Points the structures' callbacks at `data`, which must outlive them.
void prepareFloor(FloorBundle& bundle, const std::vector<EventData>& data) {
  bundle.message.has_protocol_version = true;
  bundle.message.protocol_version = 1;
  // The designated initializer sets only encode; the second member of the brace is the callback's
  // argument.
  bundle.message.platform = {{.encode = encodeText}, &bundle.platform};
  bundle.message.app_id = {{.encode = encodeText}, &bundle.appID};
  // Sized once, before any pointer into events or their params is taken, because a later resize
  // could move the elements and leave the callbacks' pointers dangling.
  bundle.events.resize(data.size());
  for (size_t e = 0; e < data.size(); ++e) {
    FloorEvent& event = bundle.events[e];
    // The const_cast only fits the callback's void* argument; encodeText only reads the string.
    event.message.name = {{.encode = encodeText}, const_cast<std::string*>(&data[e].name)};
    event.message.has_timestamp_ms = true;
    event.message.timestamp_ms = data[e].timestamp;
    event.params.resize(data[e].params.size());
    for (size_t p = 0; p < data[e].params.size(); ++p) {
      const ParamData& source = data[e].params[p];
      measurement_EventParam& param = event.params[p].message;
      param.name = {{.encode = encodeText}, const_cast<std::string*>(&source.name)};
      if (source.kind == 0) param.string_value = {{.encode = encodeText}, const_cast<std::string*>(&source.text)};
      param.has_int_value = source.kind == 1;
      // int_value and double_value are always filled, but only a value whose has_ flag is true is
      // encoded.
      param.int_value = source.integer;
      param.has_double_value = source.kind == 2;
      param.double_value = source.real;
    }
    // Set after the params loop; it points at the vector inside this FloorEvent, so the event must
    // not move afterwards.
    event.message.params = {{.encode = encodeEach<FloorParam>}, &event.params};
  }
  bundle.message.events = {{.encode = encodeEach<FloorEvent>}, &bundle.events};
}

// The floor's batch: repeated bundles encoded through encodeEach<FloorBundle>.
struct FloorBatch {
  measurement_MeasurementBatch message = measurement_MeasurementBatch_init_zero;
  std::vector<FloorBundle> bundles;  // copies of the one prepared bundle's structure
};

using benchsupport::decodeFloorEvent;
using benchsupport::decodeText;
using benchsupport::DecodedEvent;

// Decode floor for one bundle: the events and the two strings go into local containers through the
// support callbacks, and the result is only whether nanopb accepted the bytes.
bool decodeBundleFloor(const Bytes& bytes) {
  std::vector<DecodedEvent> events;
  std::string platform, appID;
  measurement_MeasurementBundle bundle = measurement_MeasurementBundle_init_zero;
  bundle.events = {{.decode = decodeFloorEvent}, &events};
  bundle.platform = {{.decode = decodeText}, &platform};
  bundle.app_id = {{.decode = decodeText}, &appID};
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  const bool ok = pb_decode(&stream, &measurement_MeasurementBundle_msg, &bundle);
  // Keeps the decoded events observable, so the decode is not optimised away.
  benchmark::DoNotOptimize(events.data());
  return ok;
}

// nanopb calls this once per bundle in a batch; it counts the bundle and decodes its events into a
// vector dropped on return. platform and app_id have no decode callback here, so nanopb skips
// those fields.
bool decodeBundleItem(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto& count = *static_cast<size_t*>(*arg);
  ++count;
  std::vector<DecodedEvent> events;
  measurement_MeasurementBundle bundle = measurement_MeasurementBundle_init_zero;
  bundle.events = {{.decode = decodeFloorEvent}, &events};
  return pb_decode(stream, &measurement_MeasurementBundle_msg, &bundle);
}

// The bundle count is collected, but only pb_decode's result is returned.
bool decodeBatchFloor(const Bytes& bytes) {
  size_t count = 0;
  measurement_MeasurementBatch batch = measurement_MeasurementBatch_init_zero;
  batch.bundles = {{.decode = decodeBundleItem}, &count};
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  return pb_decode(&stream, &measurement_MeasurementBatch_msg, &batch);
}

// --- Shared fixture --------------------------------------------------------------------

struct Fixture {
  // Members are initialised in declaration order: data before bundle, which is built from it, and
  // floorBundle before floorBatch, whose copies point into floorBundle.
  std::vector<EventData> data = makeEvents();
  std::unique_ptr<ZIVPBMeasurementBundle> bundle = runtimeBundle(data);
  FloorBundle floorBundle;
  Bytes bundleBytes;
  std::unique_ptr<ZIVPBMeasurementBatch> batch = ZIVPBMeasurementBatch::create();
  FloorBatch floorBatch;
  Bytes batchBytes;

  Fixture() {
    // prepareFloor points floorBundle's callbacks into data, which this fixture keeps alive.
    prepareFloor(floorBundle, data);
    // The runtime's own encoding is the reference that both bundle decode benchmarks read.
    bundleBytes = bundle->protoBuffer().value();
    // Rounds up. A bundle of 300,000 bytes gives (10,000,000 + 299,999) / 300,000 = 34 copies,
    // about 10.2 MB.
    const size_t copies = (kBatchBytes + bundleBytes.size() - 1) / bundleBytes.size();
    std::vector<ArrayItem> bundles;
    for (size_t i = 0; i < copies; ++i) {
      // Each batch item is a new bundle that fromInfo makes from the reference bundle's
      // messageInfo.
      bundles.emplace_back(std::unique_ptr<NanoMessageBase>(ZIVPBMeasurementBundle::fromInfo(bundle->messageInfo())));
    }
    NanoSetArray(batch.get(), batch_slot::kBundles, bundles);
    // Each copy keeps floorBundle's callback pointers, so every copy encodes floorBundle's strings
    // and events.
    floorBatch.bundles.assign(copies, floorBundle);
    floorBatch.message.bundles = {{.encode = encodeEach<FloorBundle>}, &floorBatch.bundles};
    // Encoded once here; the batch decode benchmarks read these bytes.
    batchBytes = batch->protoBuffer().value();

    // A failed encode leaves its buffer empty, which the comparison below refuses.
    Bytes floorBytes;
    (void)encodeMessageToBuffer(&measurement_MeasurementBundle_msg, &floorBundle.message, &floorBytes);
    Bytes floorBatchBytes;
    (void)encodeMessageToBuffer(&measurement_MeasurementBatch_msg, &floorBatch.message, &floorBatchBytes);
    // Byte-for-byte equality means each floor handles exactly the runtime's message; any
    // difference stops the program before a benchmark runs.
    if (floorBytes != bundleBytes || floorBatchBytes != batchBytes) {
      std::fprintf(stderr, "the floor does not encode the same bytes as the runtime\n");
      std::abort();
    }
  }
};

// Function-local static, built once on the first call.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Runs the benchmark loop over `work`, timing `floor` between iterations (outside the
// benchmark's own timing) so that both see the same machine load, and reports the
// floor's mean time and the ratio of the two means.
void measureAgainstFloor(benchmark::State& state, const std::function<void()>& work, const std::function<void()>& floor,
                         size_t bytes) {
  using Clock = std::chrono::steady_clock;
  // Both sums run over every iteration; with equal counts on both sides, the ratio of totals
  // equals the ratio of means.
  Clock::duration workTime{}, floorTime{};
  for (auto _ : state) {
    // The floor runs with the benchmark's timer paused, so the library's reported time covers the
    // work alone.
    state.PauseTiming();
    auto start = Clock::now();
    floor();
    floorTime += Clock::now() - start;
    state.ResumeTiming();
    // The work is also timed by this clock, so both sides of the ratio come from the same clock.
    start = Clock::now();
    work();
    workTime += Clock::now() - start;
  }
  const double iterations = static_cast<double>(state.iterations());
  // bytes is the encoded size, so throughput is given in encoded bytes for encoding and decoding
  // alike.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floorTime).count() / iterations;
  // Above 1 means the runtime is slower than the floor; for example, 2 ms of work against a 1 ms
  // floor gives 2.
  state.counters["x_floor"] = std::chrono::duration<double>(workTime) / std::chrono::duration<double>(floorTime);
}

// A fresh buffer on each call, so output allocation is part of every floor run.
void encodeBundleFloor() {
  Bytes out;
  (void)encodeMessageToBuffer(&measurement_MeasurementBundle_msg, &fixture().floorBundle.message, &out);  // checked at set-up
  benchmark::DoNotOptimize(out.data());
}

void encodeBatchFloor() {
  Bytes out;
  (void)encodeMessageToBuffer(&measurement_MeasurementBatch_msg, &fixture().floorBatch.message, &out);  // checked at set-up
  benchmark::DoNotOptimize(out.data());
}

// Standalone floor, timed by the library alone, to set beside the floor_ms counter of the runtime
// benchmark.
void BM_Bundle1000Events_EncodeFloor(benchmark::State& state) {
  for (auto _ : state) encodeBundleFloor();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().bundleBytes.size()));
}

void BM_Bundle1000Events_Encode(benchmark::State& state) {
  // DoNotOptimize keeps protoBuffer's result, so the encode is not optimised away.
  measureAgainstFloor(
      state, [] { benchmark::DoNotOptimize(fixture().bundle->protoBuffer()); }, encodeBundleFloor,
      fixture().bundleBytes.size());
}

void BM_Bundle1000Events_DecodeFloor(benchmark::State& state) {
  for (auto _ : state) decodeBundleFloor(fixture().bundleBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().bundleBytes.size()));
}

void BM_Bundle1000Events_Decode(benchmark::State& state) {
  // The decoded message is a temporary, destroyed within the timed call, so freeing it is part of
  // the time.
  measureAgainstFloor(
      state, [] { benchmark::DoNotOptimize(ZIVPBMeasurementBundle::fromBuffer(fixture().bundleBytes)); },
      [] { decodeBundleFloor(fixture().bundleBytes); }, fixture().bundleBytes.size());
}

// Standalone batch floor, set beside BM_Batch10MB_Encode's floor_ms.
void BM_Batch10MB_EncodeFloor(benchmark::State& state) {
  for (auto _ : state) encodeBatchFloor();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().batchBytes.size()));
}

void BM_Batch10MB_Encode(benchmark::State& state) {
  measureAgainstFloor(
      state, [] { benchmark::DoNotOptimize(fixture().batch->protoBuffer()); }, encodeBatchFloor,
      fixture().batchBytes.size());
}

// Standalone batch decode floor, set beside BM_Batch10MB_Decode's floor_ms.
void BM_Batch10MB_DecodeFloor(benchmark::State& state) {
  for (auto _ : state) decodeBatchFloor(fixture().batchBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().batchBytes.size()));
}

void BM_Batch10MB_Decode(benchmark::State& state) {
  measureAgainstFloor(
      state, [] { benchmark::DoNotOptimize(ZIVPBMeasurementBatch::fromBuffer(fixture().batchBytes)); },
      [] { decodeBatchFloor(fixture().batchBytes); }, fixture().batchBytes.size());
}

// The heap one decode of `bytes` held at its peak, in bytes (over what was live before).
template <class Message>
int64_t decodePeak(const Bytes& bytes, bool* decoded) {
  // Resets before enabling, so the peak covers only blocks allocated during the decode.
  gLive = 0;
  gPeak = 0;
  gTracking = true;
  {
    // The message lives only within this block, so it is freed while tracking is still on.
    auto message = Message::fromBuffer(bytes);
    *decoded = message != nullptr;
  }
  // Turned off before gPeak is read, so later allocations are not counted.
  gTracking = false;
  return gPeak.load();
}

// Keeps the largest peak over the iterations; decoded reflects the last iteration.
template <class Message>
void reportPeak(benchmark::State& state, const Bytes& bytes) {
  int64_t peak = 0;
  bool decoded = false;
  for (auto _ : state) peak = std::max(peak, decodePeak<Message>(bytes, &decoded));
  // Decimal megabytes (1e6 bytes), not mebibytes.
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  // For example, a 2,000,000-byte peak over a 1,048,576-byte input gives about 1.91.
  state.counters["x_input"] = static_cast<double>(peak) / static_cast<double>(bytes.size());
  // 1 when fromBuffer returned a message, 0 when it refused the input.
  state.counters["decoded"] = decoded ? 1 : 0;
}

void BM_Bundle1000Events_DecodePeak(benchmark::State& state) {
  reportPeak<ZIVPBMeasurementBundle>(state, fixture().bundleBytes);
}

void BM_EmptySettings1MB_DecodePeak(benchmark::State& state) {
  Bytes input;
  // 524,288 two-byte pairs make exactly 1,048,576 bytes, built before the measured loop.
  for (size_t i = 0; i < 1048576 / 2; ++i) input.insert(input.end(), {0x22, 0x00});
  // The refusal prints its lines; keep the report readable.
  console::ScopedCapture quiet(console::Channel::StandardOutput);
  reportPeak<ZIVPBMeasurementConfig>(state, input);
}

BENCHMARK(BM_Bundle1000Events_EncodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bundle1000Events_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bundle1000Events_DecodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bundle1000Events_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Batch10MB_EncodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Batch10MB_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Batch10MB_DecodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Batch10MB_Decode)->Unit(benchmark::kMillisecond);
// A fixed three iterations: each is one measured decode, and the counters keep their maximum.
BENCHMARK(BM_Bundle1000Events_DecodePeak)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EmptySettings1MB_DecodePeak)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  fixture();  // built before any timing starts
  // ReportUnrecognizedArguments is true when flags remain that the library did not take; the
  // program then exits with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
