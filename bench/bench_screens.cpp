// What screen reporting costs: a public event with 5 parameters on the caller's thread
// while a screen is current (the reporter's screen parameters are read for every event),
// against the same call with no reporter (goal: at most 1.25x); and a push and pop of a
// plain controller on a navigation controller in the key window with a tracking stack 10
// deep, the appearance observer installed and an enabled engine that does nothing, against
// the same push and pop without the observer (goal: at most 5x; each push and each pop
// changes the screen and logs "_vs"). The ratios are printed at the end from the best
// repetition of each benchmark.
//
//   bench_screens [benchmark flags]
//
// Each pair runs in the same process, so a figure and its floor share the machine's load
// (printed in the context as "Load Average"). On a busy machine compare medians of
// interleaved repetitions: --benchmark_repetitions=12 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "analytics/reporters/ZIVViewControllerTracking.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/foundation/ClassRegistry.h"

using namespace analytics;

namespace {

// The engine takes every public event and hands it to the host's interceptor, which counts
// it and stores nothing.
std::atomic<uint64_t> gReceived{0};
std::shared_ptr<ZIVScreenViewReporter> gReporter;

void startEngine() {
  ZIVAnalytics::setLogEventInterceptor([](const std::string&, const std::string&, const ZIVObjectParameters&, double) {
    gReceived.fetch_add(1, std::memory_order_relaxed);
  });
  ZIVAnalytics::startWithAppID("1:1:ios:bench", "fa", {});
  while (!ZIVMeasurement::currentInstance() || !ZIVAnalytics::isEnabled()) {
    dispatch::runUntilIdle();
    std::this_thread::yield();
  }
  dispatch::runUntilIdle();
}

ZIVObjectParameters fiveParameters() {
  using foundation::PlistValue;
  return {{"item_id", ZIVObject(PlistValue(std::string("sku-1")))},
          {"item_name", ZIVObject(PlistValue(std::string("Dinner")))},
          {"quantity", ZIVObject(PlistValue(int64_t{2}))},
          {"price", ZIVObject(PlistValue(12.5))},
          {"currency", ZIVObject(PlistValue(std::string("EUR")))}};
}

// The best time per iteration of each benchmark over its repetitions, in nanoseconds.
std::map<std::string, double> gBestNs;

// Times the state's loop around `body` and keeps the best time per iteration under `name`.
template <class Body>
void timeLoop(benchmark::State& state, const std::string& name, Body body) {
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() /
                    static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  auto [best, added] = gBestNs.emplace(name, ns);
  if (!added) best->second = std::min(best->second, ns);
}

void logEvents(benchmark::State& state, const std::string& name) {
  const auto parameters = fiveParameters();
  timeLoop(state, name, [&] { ZEDEzodurure::logEventWithName("select_item", parameters); });
  // The queues catch up after the timed loop, so the next run starts from rest.
  dispatch::runUntilIdle();
}

void BM_LogEventWithoutScreen(benchmark::State& state) {
  logEvents(state, "event");
}

void BM_LogEventWithCurrentScreen(benchmark::State& state) {
  ZIVExtensions::ScopeForTesting screens([](ZIVExtensions& extensions) { extensions.screenReporter = gReporter; });
  auto controller = std::make_shared<uikit::UIViewController>();
  gReporter->setCurrentViewController(controller);
  gReporter->waitForQueue();
  if (!gReporter->screenParameters() || gReporter->screenParameters()->empty()) {
    state.SkipWithError("no current screen");
    return;
  }
  logEvents(state, "event with a screen");
}

// A key window whose tracking stack is 10 deep: 8 nested plain containers, each showing
// the next in its view, the innermost showing a navigation controller with its root (a
// disappearing controller leaves the stack, so depth comes from what stays shown).
constexpr size_t kTrackedDepth = 10;

struct NavigationScene {
  std::shared_ptr<uikit::UIWindow> window = std::make_shared<uikit::UIWindow>();
  std::shared_ptr<uikit::UINavigationController> navigation;

  NavigationScene() {
    navigation = std::make_shared<uikit::UINavigationController>(std::make_shared<uikit::UIViewController>());
    std::shared_ptr<uikit::UIViewController> shown = navigation;
    for (size_t i = 2; i < kTrackedDepth; ++i) {
      auto container = std::make_shared<uikit::UIViewController>();
      container->addChildViewController(shown);
      container->view()->addSubview(shown->view());
      shown = container;
    }
    window->setRootViewController(shown);
    window->makeKeyAndVisible();
    dispatch::drainMainQueue();
  }
  size_t trackedDepth() const { return keyWindowViewControllerStack().size(); }
};

void pushAndPop(benchmark::State& state, bool observed) {
  NavigationScene scene;
  if (observed && scene.trackedDepth() != kTrackedDepth) {
    state.SkipWithError(("tracking stack " + std::to_string(scene.trackedDepth()) + " deep").c_str());
    return;
  }
  timeLoop(state, observed ? "push and pop observed" : "push and pop", [&] {
    scene.navigation->pushViewController(std::make_shared<uikit::UIViewController>(), false);
    dispatch::drainMainQueue();
    scene.navigation->popViewControllerAnimated(false);
    dispatch::drainMainQueue();
  });
  gReporter->waitForQueue();
  dispatch::runUntilIdle();
}

void BM_PushPopWithoutObserver(benchmark::State& state) {
  uikit::UIViewController::setAppearanceObserver({});
  pushAndPop(state, false);
}

void BM_PushPopWithObserver(benchmark::State& state) {
  gReporter->observeAppearances();
  pushAndPop(state, true);
  uikit::UIViewController::setAppearanceObserver({});
}

BENCHMARK(BM_LogEventWithoutScreen);
BENCHMARK(BM_LogEventWithCurrentScreen);
BENCHMARK(BM_PushPopWithoutObserver);
BENCHMARK(BM_PushPopWithObserver);

}  // namespace

int main(int argc, char** argv) {
  auto home = std::filesystem::temp_directory_path() / ("bench_screens." + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  foundation::AppHome::setCurrent(home);
  foundation::registerClass("ZEDEzodurure");
  installEngineHooks();
  hostframework::RAVApp::configureWithOptions(hostframework::RAVOptions{});
  dispatch::drainMainQueue();  // this thread is the main thread
  uikit::UIApplication::setShared(std::make_shared<uikit::UIApplication>());
  (void)uikit::UIApplication::shared()->launch({}, true);
  startEngine();
  gReporter = ZIVScreenViewReporter::create();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  auto ratio = [](const char* what, const std::string& work, const std::string& floor, double goal) {
    if (!gBestNs.count(work) || !gBestNs.count(floor)) return;
    std::printf("%s: %.0f / %.0f ns = %.2fx (goal <= %.2fx)\n", what, gBestNs[work], gBestNs[floor],
                gBestNs[work] / gBestNs[floor], goal);
  };
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("best repetitions; load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  ratio("event with a current screen / without", "event with a screen", "event", 1.25);
  ratio("push and pop with the observer / without", "push and pop observed", "push and pop", 5);

  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::fflush(stdout);
  std::_Exit(0);  // the queues are left as they are
}
