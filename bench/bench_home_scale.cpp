// What a long history costs when it is not shown: homes of 0 (empty), 6 (one screenful),
// 25 and 100 trips of 1,000 expenses each, opened as the application opens its store.
//
//  - open + first screen: the store opened, the trip list built in the key window and its
//    tree made for the page; time and resident memory above the process before the open.
//    Goals at 100 trips: at most 1.3x the 6-trip time, at most 40 MB above the empty home.
//  - one trip: its screen opened from the list and its expense list's tree made, reads from
//    the store included. Goal: at most 100 ms.
//  - report: the trip's report tab refreshed the first time (reads included) and again with
//    every object in memory (as every refresh cost when the whole store was read at open).
//    Goal: the first at most 1.2x the second.
//  - save: a one-field change (the newest trip renamed) saved, on that home and on the
//    empty one (which gets one trip first). Goal: at 100 trips at most 1.2x the empty's.
//  - program start: `tallify` started on the home until it prints that it is running.
//    Goal: the 100-trip home at most the empty home's start + 100 ms.
//  - every trip walked (100 trips): each trip opened from the list with its expense list
//    drawn, then the list shown again; resident memory above the process before the open,
//    after the open and after the walk (also after handing freed pages back to the system),
//    and the objects still in memory.
//
// Each measured open runs in a child process of its own, so memory and caches start as a
// program's start finds them, on a copy of the home that is removed when the child ends.
// The homes are written once, by a child, before measuring. Homes and copies live in one
// scratch folder under the temporary directory, removed when the benchmark exits (homes
// kept by TALLIFY_BENCH_HOMES, below, stay).
//
// Beside each wall-clock figure, the CPU time of the measuring process (what a loaded
// machine's waits leave out). The report's tree is hashed, so that two builds can be shown
// to draw the same figures.
//
//   bench_home_scale [benchmark flags]        (from a Release build; TALLIFY_APP names the
//                                              program, else the build's app/tallify;
//                                              TALLIFY_BENCH_HOMES a folder that keeps the
//                                              homes across runs, to profile the program on)

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Storyboards.h"
#include "bench/ScratchDirectory.h"
#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/material/NavigationController.h"
#include "platform/material/Screen.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/Session.h"
#include "platform/web/TreeSerializer.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/reports/ReportsViewController.h"
#include "screens/trips/ExpenseListService.h"
#include "screens/trips/TallifyContainer.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripListViewController.h"
#include "tests/support/ScreenServices.h"
#include "tests/support/TripBuilder.h"

extern char** environ;

namespace {

using namespace tallify;
using foundation::Decimal;
using Clock = std::chrono::steady_clock;

constexpr int kExpensesPerTrip = 1000;
constexpr int kMembersPerTrip = 5;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Milliseconds of CPU time this process has used.
double cpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Kilobytes of the process's resident memory.
double residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
  }
  return 0;
}

constexpr char kScratchPrefix[] = "bench-home-scale-";

const std::filesystem::path& scratch() { return bench::scratchDirectory<kScratchPrefix>(); }

// The folder of the home copies process `pid` makes (copyOf), inside the scratch folder.
std::filesystem::path copiesOf(pid_t pid) { return scratch() / ("copies-" + std::to_string(pid)); }

// Runs `work` in a child process and returns what it wrote into its figures. The child
// ends with _exit, which runs no destructor: the copies it made are removed here once it
// has ended, however it ended, and the scratch folder is made here first, so that it is
// this process's (removed when it exits) and not one of each child's.
template <size_t N, class Work>
std::array<double, N> inChild(Work work) {
  (void)scratch();
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::array<double, N> figures{};
    work(figures);
    if (::write(ends[1], figures.data(), sizeof(figures)) != static_cast<ssize_t>(sizeof(figures))) _exit(2);
    _exit(0);
  }
  ::close(ends[1]);
  std::array<double, N> figures{};
  const bool read = ::read(ends[0], figures.data(), sizeof(figures)) == static_cast<ssize_t>(sizeof(figures));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(copiesOf(child), ignored);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_home_scale: a measuring child failed\n");
    std::exit(1);
  }
  return figures;
}

// An app home whose store holds `trips` trips of 1,000 expenses (2 payers and 5
// participants each), written once.
std::filesystem::path homeWith(int trips) {
  static std::map<int, std::filesystem::path> homes;
  if (auto it = homes.find(trips); it != homes.end()) return it->second;
  // TALLIFY_BENCH_HOMES names a folder that keeps the homes across runs (for profiling the
  // program on them); a home found there is used as it is.
  const char* kept = std::getenv("TALLIFY_BENCH_HOMES");
  std::filesystem::path root = (kept ? std::filesystem::path(kept) : scratch()) / ("home-" + std::to_string(trips));
  if (kept && std::filesystem::exists(root / "done")) return homes[trips] = root;
  std::filesystem::create_directories(root);
  inChild<1>([&](std::array<double, 1>&) {
    foundation::AppHome::setCurrent(root);
    testsupport::ScopedScreenServices services;
    auto* context = services.context().get();
    Currency* eur = Currency::initWithContext(context).get();
    eur->setShortName("EUR");
    ExpenseType::preloadTypes(context);
    auto when = foundation::Date::fromMicrosecondsSince1970(1767225600000000);
    for (int t = 0; t < trips; ++t) {
      testsupport::TripBuilder trip(*context, "Trip " + std::to_string(t), eur);
      trip.changedAt(when.addingTimeInterval(t));
      std::vector<TripMember*> members;
      for (int m = 0; m < kMembersPerTrip; ++m) {
        members.push_back(trip.member("Member " + std::to_string(t) + "/" + std::to_string(m)));
      }
      std::vector<testsupport::TripBuilder::Share> shares;
      for (TripMember* tm : members) shares.push_back({tm});
      for (int e = 0; e < kExpensesPerTrip; ++e) {
        std::vector<testsupport::TripBuilder::Paid> paid;
        for (int p = 0; p < 2; ++p) {
          paid.push_back({members[static_cast<size_t>(e + p) % kMembersPerTrip], Decimal::fromMantissa(1234 + e, -2)});
        }
        Expense* expense = trip.expense(paid, shares);
        expense->setName("Expense " + std::to_string(e));
        expense->setExpenseDate(when.addingTimeInterval(e * 3600.0));
        expense->setCreationDate(when);
      }
    }
    if (foundation::Error error; !services.services()->trySaveContext(&error)) _exit(1);
  });
  if (kept) std::ofstream(root / "done") << "written\n";
  homes[trips] = root;
  return root;
}

// A copy of the home, so that what a run writes (the first start's settings) stays out of
// the next run. The copy is flushed to the disk before it is used: otherwise the first
// save's sync writes the whole copied store, and a save on a large home measures its copy.
std::filesystem::path copyOf(const std::filesystem::path& home, const std::string& name) {
  std::filesystem::path copy = copiesOf(::getpid()) / name;
  std::filesystem::remove_all(copy);
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy(home, copy, std::filesystem::copy_options::recursive);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(copy)) {
    if (!entry.is_regular_file()) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  return copy;
}

// The trip list in a key window, as the program shows it first.
std::pair<std::shared_ptr<TripListViewController>, std::shared_ptr<uikit::UIWindow>> showTripList(
    const std::shared_ptr<coredata::ManagedObjectContext>& context) {
  auto board = uikit::UIStoryboard::storyboardWithName(Storyboards::kMain);
  auto list = std::dynamic_pointer_cast<TripListViewController>(
      board->instantiateViewControllerWithIdentifier(Storyboards::kTripListScene));
  list->managedObjectContext = context;
  auto window = uikit::make<uikit::UIWindow>(material::Screen::bounds());
  window->setRootViewController(
      std::make_shared<TripListRootController>(std::make_shared<TripListFabMenuController>(list)));
  window->makeKeyAndVisible();
  return {list, window};
}

struct Figures {
  std::vector<double> openMs, residentMB, tripMs, reportFirstMs, reportAgainMs, startMs, startCpuMs, openCpuMs, tripCpuMs,
      saveMs;
  double reportHash = 0;
};
std::map<int, Figures> figuresByHome;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// In a fresh child: the store opened and the first screen drawn, then one trip (the newest)
// opened with its list, then its report refreshed twice.
void BM_OpenHome(benchmark::State& state) {
  const int trips = static_cast<int>(state.range(0));
  const std::filesystem::path home = homeWith(trips);
  Figures& f = figuresByHome[trips];
  for (auto _ : state) {
    auto figures = inChild<10>([&](std::array<double, 10>& out) {
      foundation::AppHome::setCurrent(copyOf(home, "run"));
      Storyboards::registerAll();
      const double before = residentKilobytes();
      auto start = Clock::now();
      double cpuStart = cpuMs();
      testsupport::ScopedScreenServices services;
      auto context = services.context();
      auto [list, window] = showTripList(context);
      web::Session session(window);
      std::string tree = session.currentTree();
      out[0] = msSince(start);
      out[5] = cpuMs() - cpuStart;
      out[1] = (residentKilobytes() - before) / 1024;
      benchmark::DoNotOptimize(tree);
      // A one-field change saved; the empty home gets its one trip first.
      auto saveOneField = [&](Trip& trip) {
        trip.setName("Renamed");
        start = Clock::now();
        if (foundation::Error error; !services.services()->trySaveContext(&error)) _exit(4);
        out[7] = msSince(start);
      };
      if (trips == 0) {
        auto trip = std::static_pointer_cast<Trip>(testsupport::TripBuilder(*context, "Only", nullptr).trip->sharedFromThis());
        if (foundation::Error error; !services.services()->trySaveContext(&error)) _exit(4);
        saveOneField(*trip);
        return;
      }

      // The turn that drew the list ends before a tap can come: what nobody holds is let go.
      dispatch::drainMainQueue();
      context->releaseUnheldObjectsAfterTurn();
      auto shown = list->fetchedResultsController()->fetchedObjects();
      auto trip = std::static_pointer_cast<Trip>(shown.front());
      start = Clock::now();
      cpuStart = cpuMs();
      ExpenseListService::openTrip(*list, trip.get());
      dispatch::drainMainQueue();
      tree = session.currentTree();
      out[2] = msSince(start);
      out[6] = cpuMs() - cpuStart;
      if (!uikit::findController<ExpensesViewController>(window->rootViewController())) _exit(3);

      auto report = std::make_shared<ReportsViewController>();
      report->setTrip(trip);
      auto reportWindow = uikit::make<uikit::UIWindow>(material::Screen::bounds());
      reportWindow->setRootViewController(std::make_shared<material::NavigationController>(report));
      reportWindow->makeKeyAndVisible();
      web::ViewIndex index;
      for (int pass = 0; pass < 2; ++pass) {
        start = Clock::now();
        report->reloadReport();
        tree = web::serializeWindow(*reportWindow, index).dump();
        out[3 + static_cast<size_t>(pass)] = msSince(start);
      }
      // The figures drawn, as a number two builds can compare (exact below 2^53).
      out[8] = static_cast<double>(std::hash<std::string>{}(tree) >> 12);
      benchmark::DoNotOptimize(tree);
      saveOneField(*trip);
    });
    state.SetIterationTime(figures[0] / 1000);
    f.openMs.push_back(figures[0]);
    f.residentMB.push_back(figures[1]);
    f.openCpuMs.push_back(figures[5]);
    f.saveMs.push_back(figures[7]);
    if (trips > 0) {
      f.tripMs.push_back(figures[2]);
      f.tripCpuMs.push_back(figures[6]);
      f.reportFirstMs.push_back(figures[3]);
      f.reportAgainMs.push_back(figures[4]);
      if (f.reportHash != 0 && f.reportHash != figures[8]) {
        std::fprintf(stderr, "bench_home_scale: the report drew different figures in two runs\n");
        std::exit(1);
      }
      f.reportHash = figures[8];
    }
  }
  state.counters["open_ms"] = median(f.openMs);
  state.counters["rss_MB"] = median(f.residentMB);
  state.counters["trip_ms"] = median(f.tripMs);
  state.counters["report_first_ms"] = median(f.reportFirstMs);
  state.counters["report_again_ms"] = median(f.reportAgainMs);
  state.counters["save_ms"] = median(f.saveMs);
}
BENCHMARK(BM_OpenHome)->Arg(0)->Arg(6)->Arg(25)->Arg(100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The open + first screen of the 6- and the 100-trip home, alternated in one run so that
// both meet the same load, with more repetitions than BM_OpenHome: each pair's ratio, and
// the ratio of the medians, in wall-clock and in CPU time (what the load's waits leave out).
void BM_OpenRatio(benchmark::State& state) {
  const std::filesystem::path small = homeWith(6), large = homeWith(100);
  std::vector<double> smallMs, largeMs, smallCpu, largeCpu, pairMs, pairCpu;
  auto open = [](const std::filesystem::path& home) {
    return inChild<2>([&](std::array<double, 2>& out) {
      foundation::AppHome::setCurrent(copyOf(home, "ratio"));
      Storyboards::registerAll();
      const auto start = Clock::now();
      const double cpuStart = cpuMs();
      testsupport::ScopedScreenServices services;
      auto [list, window] = showTripList(services.context());
      web::Session session(window);
      std::string tree = session.currentTree();
      out[0] = msSince(start);
      out[1] = cpuMs() - cpuStart;
      benchmark::DoNotOptimize(tree);
    });
  };
  bool smallFirst = true;
  for (auto _ : state) {
    std::array<double, 2> s{}, l{};
    if (smallFirst) {
      s = open(small);
      l = open(large);
    } else {
      l = open(large);
      s = open(small);
    }
    smallFirst = !smallFirst;
    smallMs.push_back(s[0]);
    largeMs.push_back(l[0]);
    smallCpu.push_back(s[1]);
    largeCpu.push_back(l[1]);
    pairMs.push_back(l[0] / s[0]);
    pairCpu.push_back(l[1] / s[1]);
    state.SetIterationTime(l[0] / 1000);
  }
  state.counters["6_ms"] = median(smallMs);
  state.counters["100_ms"] = median(largeMs);
  state.counters["6_cpu_ms"] = median(smallCpu);
  state.counters["100_cpu_ms"] = median(largeCpu);
  state.counters["x_wall"] = median(largeMs) / median(smallMs);
  state.counters["x_cpu"] = median(largeCpu) / median(smallCpu);
  state.counters["x_pair_wall"] = median(pairMs);
  state.counters["x_pair_cpu"] = median(pairCpu);
  std::printf("open + trip list, 6 vs 100 trips alternated, %zu pairs: wall median %.1f vs %.1f ms (%.2fx, pairs "
              "%.2fx), cpu median %.1f vs %.1f ms (%.2fx, pairs %.2fx)\n",
              pairMs.size(), median(smallMs), median(largeMs), median(largeMs) / median(smallMs), median(pairMs),
              median(smallCpu), median(largeCpu), median(largeCpu) / median(smallCpu), median(pairCpu));
}
BENCHMARK(BM_OpenRatio)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// A one-field change saved on the empty and on the 100-trip home, alternated in one run,
// with the trip list shown (its controller hears the change as the program's does). Each
// child saves the newest trip renamed kSaves times and gives the median save, in
// wall-clock and in CPU time: a save writes the same pages at both sizes (two pages to
// the journal, two to the file, three syncs of files and one of the folder), so wall-clock
// beyond the CPU time is the disk's sync latency, which swings with what else the
// machine's disk is doing.
void BM_SaveOneField(benchmark::State& state) {
  constexpr int kSaves = 5;
  const std::filesystem::path empty = homeWith(0), large = homeWith(100);
  std::vector<double> emptyMs, largeMs, emptyCpu, largeCpu;
  auto save = [](const std::filesystem::path& home, bool isEmpty) {
    return inChild<2>([&](std::array<double, 2>& out) {
      foundation::AppHome::setCurrent(copyOf(home, "save"));
      Storyboards::registerAll();
      testsupport::ScopedScreenServices services;
      auto context = services.context();
      auto [list, window] = showTripList(context);
      std::shared_ptr<Trip> trip;
      if (isEmpty) {
        trip = std::static_pointer_cast<Trip>(testsupport::TripBuilder(*context, "Only", nullptr).trip->sharedFromThis());
        if (foundation::Error error; !services.services()->trySaveContext(&error)) _exit(4);
      } else {
        trip = std::static_pointer_cast<Trip>(list->fetchedResultsController()->fetchedObjects().front());
      }
      dispatch::drainMainQueue();
      context->releaseUnheldObjectsAfterTurn();
      std::vector<double> ms, cpu;
      for (int i = 0; i < kSaves; ++i) {
        trip->setName("Renamed " + std::to_string(i));
        const auto start = Clock::now();
        const double cpuStart = cpuMs();
        if (foundation::Error error; !services.services()->trySaveContext(&error)) _exit(4);
        ms.push_back(msSince(start));
        cpu.push_back(cpuMs() - cpuStart);
        dispatch::drainMainQueue();
        context->releaseUnheldObjectsAfterTurn();
      }
      out[0] = median(ms);
      out[1] = median(cpu);
    });
  };
  for (auto _ : state) {
    const auto e = save(empty, true);
    const auto l = save(large, false);
    emptyMs.push_back(e[0]);
    emptyCpu.push_back(e[1]);
    largeMs.push_back(l[0]);
    largeCpu.push_back(l[1]);
    state.SetIterationTime(l[0] / 1000);
  }
  state.counters["empty_ms"] = median(emptyMs);
  state.counters["100_ms"] = median(largeMs);
  state.counters["empty_cpu_ms"] = median(emptyCpu);
  state.counters["100_cpu_ms"] = median(largeCpu);
  std::printf("save of one field, empty vs 100 x 1000 alternated, %zu children x %d saves: wall median %.2f vs "
              "%.2f ms (%.2fx), cpu median %.3f vs %.3f ms (%.2fx)\n",
              emptyMs.size(), kSaves, median(emptyMs), median(largeMs), median(largeMs) / median(emptyMs),
              median(emptyCpu), median(largeCpu), median(largeCpu) / median(emptyCpu));
}
BENCHMARK(BM_SaveOneField)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// In a fresh child: the store opened with its trip list, every trip opened and drawn in
// turn and the list shown again after each, as a person looking through a long history.
void BM_WalkEveryTrip(benchmark::State& state) {
  const int trips = static_cast<int>(state.range(0));
  const std::filesystem::path home = homeWith(trips);
  for (auto _ : state) {
    auto figures = inChild<6>([&](std::array<double, 6>& out) {
      foundation::AppHome::setCurrent(copyOf(home, "walk"));
      Storyboards::registerAll();
      const double before = residentKilobytes();
      const auto start = Clock::now();
      testsupport::ScopedScreenServices services;
      auto context = services.context();
      auto [list, window] = showTripList(context);
      web::Session session(window);
      std::string tree = session.currentTree();
      // The end of a run-loop turn, as the program's run loop ends it before it waits.
      auto endTurn = [&] {
        dispatch::drainMainQueue();
        context->releaseUnheldObjectsAfterTurn();
      };
      endTurn();
      out[0] = (residentKilobytes() - before) / 1024;
      const auto shown = list->fetchedResultsController()->fetchedObjects();
      for (const auto& object : shown) {
        ExpenseListService::openTrip(*list, static_cast<Trip*>(object.get()));
        endTurn();
        tree = session.currentTree();
        if (!uikit::findController<ExpensesViewController>(window->rootViewController())) _exit(3);
        list->navigationController()->popToRootViewControllerAnimated(false);
        endTurn();
        tree = session.currentTree();
        endTurn();
      }
      benchmark::DoNotOptimize(tree);
      out[1] = (residentKilobytes() - before) / 1024;
      ::malloc_trim(0);
      out[2] = (residentKilobytes() - before) / 1024;
      out[3] = static_cast<double>(context->registeredObjectCount());
      out[4] = msSince(start);
    });
    state.SetIterationTime(figures[4] / 1000);
    state.counters["open_MB"] = figures[0];
    state.counters["walked_MB"] = figures[1];
    state.counters["walked_trimmed_MB"] = figures[2];
    state.counters["objects_after"] = figures[3];
  }
}
BENCHMARK(BM_WalkEveryTrip)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string programPath() {
  if (const char* given = std::getenv("TALLIFY_APP")) return given;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "tallify").string();
}

// Milliseconds of CPU time the process `pid` has used (user and system, all its threads),
// from its /proc entry: in clock ticks, so in steps of 1000 / ticks-per-second.
double processCpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');  // the command's name may hold spaces
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks * 1000 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Start {
  double ms = -1;
  double cpuMs = -1;
};

// `tallify` started on a copy of the home until it prints that it is running: the time,
// and the CPU time the program used by then.
Start startOnce(const std::filesystem::path& home) {
  const std::filesystem::path run = copyOf(home, "start");
  const std::string program = programPath();
  std::vector<std::string> arguments = {program, "--home", run.string(), "--port", "0"};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  pid_t pid = 0;
  auto start = Clock::now();
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "bench_home_scale: cannot start %s\n", program.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  std::string output;
  char buffer[4096];
  Start started;
  ssize_t n;
  while ((n = ::read(ends[0], buffer, sizeof(buffer))) > 0) {
    output.append(buffer, static_cast<size_t>(n));
    if (output.find(" is running at ") != std::string::npos) {
      started.ms = msSince(start);
      started.cpuMs = processCpuMs(pid);
      break;
    }
  }
  ::close(ends[0]);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (started.ms < 0) {
    std::fprintf(stderr, "bench_home_scale: the program did not start:\n%s\n", output.c_str());
    std::exit(1);
  }
  return started;
}

// Starts alternate between the empty and the large home, so both meet the same load.
void BM_ProgramStart(benchmark::State& state) {
  const std::filesystem::path empty = homeWith(0), large = homeWith(100);
  for (auto _ : state) {
    const Start e = startOnce(empty);
    const Start l = startOnce(large);
    figuresByHome[0].startMs.push_back(e.ms);
    figuresByHome[0].startCpuMs.push_back(e.cpuMs);
    figuresByHome[100].startMs.push_back(l.ms);
    figuresByHome[100].startCpuMs.push_back(l.cpuMs);
    state.SetIterationTime(l.ms / 1000);
  }
  state.counters["empty_start_ms"] = median(figuresByHome[0].startMs);
  state.counters["large_start_ms"] = median(figuresByHome[100].startMs);
  state.counters["empty_start_cpu_ms"] = median(figuresByHome[0].startCpuMs);
  state.counters["large_start_cpu_ms"] = median(figuresByHome[100].startCpuMs);
}
BENCHMARK(BM_ProgramStart)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);

void printSummary() {
  const Figures& empty = figuresByHome[0];
  const Figures& screenful = figuresByHome[6];
  std::printf("\nmedians, ms (cpu ms)\n");
  std::printf("home (trips x 1000)  open+first screen        x 6-trip  MB above empty  one trip             "
              "report first / again  save one field  report figures\n");
  for (const auto& [trips, f] : figuresByHome) {
    if (f.openMs.empty()) continue;
    std::printf("%19d  %8.1f (%8.1f)  %8.2f  %14.1f  %8.1f (%8.1f)  %8.1f / %8.1f  %14.2f  %014.0f\n", trips,
                median(f.openMs), median(f.openCpuMs),
                screenful.openMs.empty() ? 0 : median(f.openMs) / median(screenful.openMs),
                median(f.residentMB) - median(empty.residentMB), median(f.tripMs), median(f.tripCpuMs),
                median(f.reportFirstMs), median(f.reportAgainMs), median(f.saveMs), f.reportHash);
  }
  if (!empty.saveMs.empty() && !figuresByHome[100].saveMs.empty()) {
    std::printf("save of one field, median ms: empty home %.2f, 100 x 1000 home %.2f (%.2fx)\n", median(empty.saveMs),
                median(figuresByHome[100].saveMs), median(figuresByHome[100].saveMs) / median(empty.saveMs));
  }
  if (!empty.startMs.empty()) {
    std::printf("program start to running, median ms: empty home %.1f, 100 x 1000 home %.1f (+%.1f); cpu ms of the "
                "program by then: %.0f, %.0f (+%.0f)\n",
                median(empty.startMs), median(figuresByHome[100].startMs),
                median(figuresByHome[100].startMs) - median(empty.startMs), median(empty.startCpuMs),
                median(figuresByHome[100].startCpuMs), median(figuresByHome[100].startCpuMs) - median(empty.startCpuMs));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
