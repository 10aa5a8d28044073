// The running program's memory under changes saved one after another, as a long session
// makes them: `tallify` on a fresh home, driven over its page's own HTTP routes (a tap, a
// text typed, each as the page sends it, and the questions for the device's place answered
// as a browser does), one program for each kind of cycle:
//  - trips:   a new trip with two new members, saved; two expenses on it, each saved; the
//             trip deleted (from the trip list back to the trip list);
//  - renames: a trip's editor opened from its screen, the trip renamed, saved;
//  - cancels: the expense editor of a new expense opened on a trip's screen, a name typed,
//             cancelled (nothing saved).
// After a warm-up of 200 cycles it runs 1,500 more and prints the program's resident size
// (VmRSS) every 250 cycles, and what it grew per cycle on average over the 1,500, against
// the goal of at most 2 KB per cycle. Exits 1 when a kind misses the goal, 2 when the
// program did not start or refused a step.
//
// Run it by hand from a release build (README):
//   build/<dir>/bench/bench_saved_changes [PROGRAM] [trips|renames|cancels]...
// PROGRAM is the `tallify` to drive (default: the one of this build), e.g. one built from
// an older commit to compare; without kinds, all three run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/ScratchDirectory.h"
#include "tests/app/RunningPage.h"
#include "tests/app/SavedChangeCycles.h"
#include "tests/app/TallifyProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kScratchPrefix[] = "tallify-bench-saved-changes-";
constexpr int kWarmUpCycles = 200;
constexpr int kMeasuredCycles = 1500;
constexpr int kReportEvery = 250;
constexpr double kGoalKiBPerCycle = 2.0;

// The resident size of process `pid` in KiB (VmRSS); nothing when it cannot be read.
std::optional<long> residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return std::nullopt;
}

struct Kind {
  const char* name;
  // What the program is brought to before the cycles (from its trip list).
  std::function<bool(testsupport::RunningPage&)> prepare;
  // One cycle; `n` counts them from 0.
  std::function<bool(testsupport::RunningPage&, int n)> cycle;
};

// A trip "Alps" made and saved, its screen shown.
bool openNewTrip(testsupport::RunningPage& page) {
  return page.tapButton("Add") && page.typeInto("Name of the trip", "Alps") && page.tapButton("Save");
}

const Kind kKinds[] = {
    {"trips", [](testsupport::RunningPage&) { return true; },
     [](testsupport::RunningPage& page, int n) {
       return testsupport::addTripWithTwoMembersAndTwoExpensesThenDeleteIt(page, "Trip " + std::to_string(n));
     }},
    {"renames", openNewTrip,
     [](testsupport::RunningPage& page, int n) { return testsupport::renameTripAndSave(page, "Alps " + std::to_string(n)); }},
    {"cancels", openNewTrip,
     [](testsupport::RunningPage& page, int) { return testsupport::openExpenseEditorAndCancel(page); }},
};

// Runs `kind` on a program of its own; whether it kept the goal. Exits 2 when the program
// does not start, refuses a step or cannot be measured.
bool run(const Kind& kind) {
  const fs::path home = bench::scratchDirectory<kScratchPrefix>() / kind.name;
  fs::create_directories(home);
  testsupport::TallifyProcess program(home, {}, {});
  const auto address = program.started() && program.showPage() ? program.address() : std::nullopt;
  if (!address) {
    std::fprintf(stderr, "bench_saved_changes: the program did not start:\n%s\n", program.output().c_str());
    std::exit(2);
  }
  testsupport::RunningPage page(address->first, address->second);
  page.keepOneConnection();
  // As a browser page does: a question left open would keep its editor until it lapses.
  page.answerPlaceQuestions({{"position", {{"latitude", 48.137}, {"longitude", 11.575}, {"accuracy", 20},
                                           {"timestamp", 1.7e12}}}});
  const auto fail = [&](const char* what, int n) {
    std::fprintf(stderr, "bench_saved_changes: %s: %s %d was refused\n%s\n", kind.name, what, n,
                 program.output().c_str());
    std::exit(2);
  };
  const auto resident = [&] {
    const auto kib = residentKiB(program.pid());
    if (!kib) {
      std::fprintf(stderr, "bench_saved_changes: the program's resident size cannot be read\n");
      std::exit(2);
    }
    return *kib;
  };
  if (!kind.prepare(page)) fail("the preparation", 0);
  const auto start = Clock::now();
  for (int n = 0; n < kWarmUpCycles; ++n) {
    if (!kind.cycle(page, n)) fail("warm-up cycle", n);
  }
  const long warm = resident();
  std::printf("%s: %.1f MiB after %d warm-up cycles (%.1f s)\n", kind.name, warm / 1024.0, kWarmUpCycles,
              std::chrono::duration<double>(Clock::now() - start).count());
  std::fflush(stdout);
  for (int n = 1; n <= kMeasuredCycles; ++n) {
    if (!kind.cycle(page, kWarmUpCycles + n - 1)) fail("cycle", kWarmUpCycles + n - 1);
    if (n % kReportEvery == 0) {
      const long now = resident();
      std::printf("%s: %.1f MiB after %d more cycles: %+.2f KiB per cycle so far (%.1f s)\n", kind.name,
                  now / 1024.0, n, static_cast<double>(now - warm) / n,
                  std::chrono::duration<double>(Clock::now() - start).count());
      std::fflush(stdout);
    }
  }
  const double perCycle = static_cast<double>(resident() - warm) / kMeasuredCycles;
  const bool kept = perCycle <= kGoalKiBPerCycle;
  std::printf("%s: %+.2f KiB per cycle over %d cycles after %d of warm-up (goal at most %.0f KiB)  %s\n", kind.name,
              perCycle, kMeasuredCycles, kWarmUpCycles, kGoalKiBPerCycle, kept ? "ok" : "MISSED");
  std::fflush(stdout);
  (void)program.stop();
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  const bool named = next < argc && fs::exists(argv[next]);
  ::setenv("TALLIFY_APP", named ? argv[next++] : TALLIFY_BENCH_APP, 1);
  std::vector<const Kind*> kinds;
  for (; next < argc; ++next) {
    const Kind* found = nullptr;
    for (const Kind& kind : kKinds) {
      if (std::string(argv[next]) == kind.name) found = &kind;
    }
    if (!found) {
      std::fprintf(stderr, "usage: bench_saved_changes [PROGRAM] [trips|renames|cancels]...\n");
      return 2;
    }
    kinds.push_back(found);
  }
  if (kinds.empty()) {
    for (const Kind& kind : kKinds) kinds.push_back(&kind);
  }
  std::printf("program: %s\n", std::getenv("TALLIFY_APP"));
  bool kept = true;
  for (const Kind* kind : kinds) kept = run(*kind) && kept;
  return kept ? 0 : 1;
}
