#pragma once

// Times a piece of work against its floor, a bare pass over the same data, in the same
// iteration: the floor untimed by the framework, the work timed. Reports the floor's mean
// ("floor_ms") and the work over the floor ("x_floor"), and keeps the fastest iteration of
// each over every repetition: the machine may be shared, and noise only ever adds time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace benchsupport {

struct BestTimes {
  double work = 1e300;   // seconds
  double floor = 1e300;  // seconds
};

template <typename Floor, typename Work>
void measureAgainstFloor(benchmark::State& state, BestTimes& best, Floor floorPass, Work workPass) {
  using Clock = std::chrono::steady_clock;
  using Seconds = std::chrono::duration<double>;
  Seconds workTime{}, floorTime{};
  for (auto _ : state) {
    state.PauseTiming();
    auto start = Clock::now();
    benchmark::DoNotOptimize(floorPass());
    Seconds floor = Clock::now() - start;
    state.ResumeTiming();
    start = Clock::now();
    benchmark::DoNotOptimize(workPass());
    Seconds work = Clock::now() - start;
    floorTime += floor;
    workTime += work;
    best.work = std::min(best.work, work.count());
    best.floor = std::min(best.floor, floor.count());
  }
  state.counters["floor_ms"] = 1000 * floorTime.count() / static_cast<double>(state.iterations());
  state.counters["x_floor"] = workTime / floorTime;
}

}  // namespace benchsupport
