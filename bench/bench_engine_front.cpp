// What a public event costs its caller, with an engine that does nothing and with one that
// writes every event to the measurement database in its own transaction; how fast the
// worker queue passes events on; what one such commit costs; and how much memory a call
// held before the start takes. The caller's cost must not follow the disk. Goals: the
// front's hand-off of one event at most 2 us median; with the disk-writing engine a median
// within 1.25x and a p99 within 1.5x of the no-op engine's, same calls.
//
// The two engines take turns over kRounds rounds and each keeps its best median and its
// best p99: on a shared machine noise only ever adds time, and taking turns spreads the
// machine's load over both.
//
//   bench_engine_front [events]      (default 20000)

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/store/ZIVDatabase.h"
#include "platform/foundation/AppHome.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/foundation/ClassRegistry.h"

using namespace analytics;
using Clock = std::chrono::steady_clock;

namespace {

// Stands in for the engine's storage: the host's interceptor, on the worker queue, counts
// each event that reaches it and optionally writes it to a database of its own first.
class CountingInterceptor {
 public:
  explicit CountingInterceptor(bool writeToDisk) : writeToDisk_(writeToDisk) {}
  void take(const std::string& origin, const std::string& name, const ZIVObjectParameters& parameters,
            double timestamp) {
    if (writeToDisk_) {
      if (!database_) database_ = ZIVDatabase::initWithDatabaseName("bench-front.sql", ZIVPersistedConfig::sharedInstance(), nullptr);
      auto event = ZIVEvent::initWithOrigin(origin, true, name, timestamp, 0, parameters);
      if (database_ && event) {
        (void)database_->performTransaction([&] { return database_->insertRawEvent(event, 1, false, nullptr); });
      }
    }
    received.fetch_add(1);
  }
  std::atomic<uint64_t> received{0};

 private:
  bool writeToDisk_;
  std::unique_ptr<ZIVDatabase> database_;
};

ZIVObjectParameters fiveParameters(int i) {
  using foundation::PlistValue;
  return {{"item_id", ZIVObject(PlistValue("sku-" + std::to_string(i)))},
          {"item_name", ZIVObject(PlistValue(std::string("Dinner")))},
          {"quantity", ZIVObject(PlistValue(int64_t{2}))},
          {"price", ZIVObject(PlistValue(12.5))},
          {"currency", ZIVObject(PlistValue(std::string("EUR")))}};
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

struct RunResult {
  double medianNs;
  double p99Ns;
  double eventsPerSecond;
};

RunResult run(bool writeToDisk, int events) {
  ZIVAnalytics::resetForTesting();
  ZIVMeasurement::resetSharedInstanceForTesting();
  auto work = std::make_shared<CountingInterceptor>(writeToDisk);
  ZIVAnalytics::setLogEventInterceptor([work](const std::string& origin, const std::string& name,
                                              const ZIVObjectParameters& parameters, double timestamp) {
    work->take(origin, name, parameters, timestamp);
  });
  ZIVAnalytics::startWithAppID("1:1:ios:bench", "fa", {});
  while (!ZIVMeasurement::currentInstance() || !ZIVAnalytics::isEnabled()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::vector<double> costs;
  costs.reserve(static_cast<size_t>(events));
  const auto first = Clock::now();
  for (int i = 0; i < events; ++i) {
    auto parameters = fiveParameters(i);
    const auto before = Clock::now();
    ZEDEzodurure::logEventWithName("select_item", parameters);
    costs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - before).count());
  }
  while (work->received.load() < static_cast<uint64_t>(events)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
  return {percentile(costs, 0.5), percentile(costs, 0.99), events / seconds};
}

double medianCommitNs(int commits) {
  auto database = ZIVDatabase::initWithDatabaseName("bench-commit.sql", ZIVPersistedConfig::sharedInstance(), nullptr);
  if (!database) return 0;
  std::vector<double> times;
  for (int i = 0; i < commits; ++i) {
    auto event = ZIVEvent::initWithOrigin("app", true, "select_item", 1767225600.0 + i, 0, fiveParameters(i));
    const auto before = Clock::now();
    (void)database->performTransaction([&] { return database->insertRawEvent(event, 1, false, nullptr); });
    times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - before).count());
  }
  return percentile(times, 0.5);
}

// Bytes the allocator has handed out and not taken back.
long allocatedBytes() { return static_cast<long>(mallinfo2().uordblks); }

double bytesPerHeldCall(int calls) {
  ZIVAnalytics::resetForTesting();
  ZIVMeasurement::resetSharedInstanceForTesting();
  const long before = allocatedBytes();
  for (int i = 0; i < calls; ++i) ZEDEzodurure::logEventWithName("select_item", fiveParameters(i));
  const long after = allocatedBytes();
  return static_cast<double>(after - before) / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  auto home = std::filesystem::temp_directory_path() / ("bench_engine_front." + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  foundation::AppHome::setCurrent(home);
  foundation::registerClass("ZEDEzodurure");
  installEngineHooks();
  hostframework::RAVApp::configureWithOptions(hostframework::RAVOptions{});

  constexpr int kRounds = 3;
  RunResult noop{1e300, 1e300, 0};
  RunResult disk{1e300, 1e300, 0};
  auto keepBest = [](RunResult& best, const RunResult& round) {
    best = {std::min(best.medianNs, round.medianNs), std::min(best.p99Ns, round.p99Ns),
            std::max(best.eventsPerSecond, round.eventsPerSecond)};
  };
  for (int round = 0; round < kRounds; ++round) {
    keepBest(noop, run(false, events));
    keepBest(disk, run(true, events));
  }
  const double commit = medianCommitNs(2000);
  const double held = bytesPerHeldCall(std::min(events, static_cast<int>(ZIVAnalytics::kMaximumHeldCalls)));

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("events per run: %d (5 parameters each), best of %d rounds each; load average %.2f %.2f %.2f\n", events,
              kRounds, load[0], load[1], load[2]);
  std::printf("caller cost, no-op engine:       median %8.0f ns   p99 %8.0f ns   worker %8.0f events/s\n",
              noop.medianNs, noop.p99Ns, noop.eventsPerSecond);
  std::printf("caller cost, disk-writing engine: median %8.0f ns   p99 %8.0f ns   worker %8.0f events/s\n",
              disk.medianNs, disk.p99Ns, disk.eventsPerSecond);
  std::printf("single-event commit:             median %8.0f ns\n", commit);
  std::printf("memory per held call:            %8.0f bytes\n", held);
  std::printf("goal 1: hand-off median, disk-writing engine = %.0f ns (goal <= 2000)\n", disk.medianNs);
  std::printf("goal 2: disk median / no-op median = %.0f / %.0f = %.2f (goal <= 1.25)\n", disk.medianNs, noop.medianNs,
              disk.medianNs / noop.medianNs);
  std::printf("goal 3: disk p99 / no-op p99       = %.0f / %.0f = %.2f (goal <= 1.5)\n", disk.p99Ns, noop.p99Ns,
              disk.p99Ns / noop.p99Ns);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::fflush(stdout);
  std::_Exit(0);  // the queues are left as they are
}
