#pragma once

// Times a piece of work against its floor, a bare pass over the same data, in the same
// iteration: the floor untimed by the framework, the work timed. Reports the floor's mean
// ("floor_ms") and the work over the floor ("x_floor"), and keeps the fastest iteration of
// each over every repetition, in wall time and in the thread's CPU time: the machine may be
// shared, and noise only ever adds time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace benchsupport {

struct BestTimes {
  double work = 1e300;   // seconds
  double floor = 1e300;  // seconds
  double workCpu = 1e300;   // seconds of this thread's CPU time
  double floorCpu = 1e300;  // seconds of this thread's CPU time
};

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <typename Floor, typename Work>
void measureAgainstFloor(benchmark::State& state, BestTimes& best, Floor floorPass, Work workPass) {
  using Clock = std::chrono::steady_clock;
  using Seconds = std::chrono::duration<double>;
  Seconds workTime{}, floorTime{};
  for (auto _ : state) {
    state.PauseTiming();
    auto start = Clock::now();
    double cpuStart = threadCpuSeconds();
    benchmark::DoNotOptimize(floorPass());
    Seconds floor = Clock::now() - start;
    best.floorCpu = std::min(best.floorCpu, threadCpuSeconds() - cpuStart);
    state.ResumeTiming();
    start = Clock::now();
    cpuStart = threadCpuSeconds();
    benchmark::DoNotOptimize(workPass());
    Seconds work = Clock::now() - start;
    best.workCpu = std::min(best.workCpu, threadCpuSeconds() - cpuStart);
    floorTime += floor;
    workTime += work;
    best.work = std::min(best.work, work.count());
    best.floor = std::min(best.floor, floor.count());
  }
  state.counters["floor_ms"] = 1000 * floorTime.count() / static_cast<double>(state.iterations());
  state.counters["x_floor"] = workTime / floorTime;
}

}  // namespace benchsupport
