// The program's way out against a measurement service that never answers: `tallify` on a
// fresh home, its service the tests' loopback measurement service with the configuration
// fetch held (the upload that going to the background begins waits for it for ever),
// shown a page, then stopped with one SIGINT and, in a second run, with a second SIGINT
// once the upload is under way (two sent at once may reach it as one).
//
// Prints, for each, the time from the last signal to the exit against its bound (one
// signal: the 10 s the README promises plus a margin; the second signal: the margin
// alone), and every request that reached the service after the first signal besides the
// upload's own (its configuration fetch and its post); the experiments' first fetch falls
// due 10 s after the start, inside the wait. Exits 1 when a bound is missed or such a
// request came.
//
// A check against a bound, not a timed test: run it by hand from a release build,
//   build/<dir>/bench/bench_stop [PROGRAM]
// PROGRAM is the `tallify` to stop (default: the one of this build), e.g. an older one to
// compare.

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ScratchDirectory.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/app/TallifyProcess.h"

namespace {

namespace fs = std::filesystem;
using analytics::testing::Answer;
using analytics::testing::Gate;
using analytics::testing::MeasurementService;
using foundation::PlistValue;

constexpr char kScratchPrefix[] = "tallify-bench-stop-";
constexpr double kWayOutSeconds = 10;
constexpr double kMarginSeconds = 1;

// A copy of the shipped resources naming `service`; the service's app ID. Exits on failure.
std::string resourcesFor(const MeasurementService& service, const fs::path& copy) {
  fs::copy(TALLIFY_BENCH_RESOURCES, copy, fs::copy_options::recursive);
  const auto file = copy / "VorareService-Info.plist";
  auto bytes = foundation::FileManager::contentsAtPath(file.string());
  auto plist = bytes ? foundation::PropertyListSerialization::propertyListWithData(*bytes) : std::nullopt;
  auto dictionary = plist && plist->asDictionary() ? *plist->asDictionary() : PlistValue::Dictionary{};
  const auto* named = dictionary["VORARE_APP_ID"].asString();
  const std::optional<std::string> appID = named ? std::optional<std::string>(*named) : std::nullopt;
  dictionary["MEASUREMENT_SERVICE_URL"] = PlistValue(service.baseURL());
  auto written =
      foundation::PropertyListSerialization::dataWithPropertyList(PlistValue(dictionary), foundation::PropertyListFormat::XML);
  if (!appID || !written || !foundation::FileManager::writeAtomically(*written, file)) {
    std::fprintf(stderr, "bench_stop: cannot write %s\n", file.c_str());
    std::exit(2);
  }
  return *appID;
}

// One run: the seconds from the last of `signals` SIGINTs (one or two) to the exit,
// printed with the requests besides the upload's that came after the first. Whether it
// kept its bound.
bool run(int signals, double bound) {
  const fs::path where = bench::scratchDirectory<kScratchPrefix>() / ("run-" + std::to_string(signals));
  fs::create_directories(where);
  MeasurementService service;
  const std::string appID = resourcesFor(service, where / "resources");
  auto never = std::make_shared<Gate>();
  Answer held(200);
  held.holdBeforeAnswer = never;
  service.setDefault("GET", MeasurementService::configPath(appID), held);
  testsupport::TallifyProcess program(where / "home", {}, {"TALLIFY_RESOURCES=" + (where / "resources").string(),
                                                          "TALLIFY_MEASUREMENT_TEST_CA_FILE=" + service.caFile()});
  if (!program.started() || !program.waitForOutput("Analytics collection enabled") || !program.showPage()) {
    std::fprintf(stderr, "bench_stop: the program did not start:\n%s\n", program.output().c_str());
    std::exit(2);
  }
  const size_t before = service.requests().size();
  program.signal(SIGINT);
  if (signals == 2) {
    (void)never->waitUntilReached();  // the upload is under way
    program.signal(SIGINT);
  }
  const auto last = std::chrono::steady_clock::now();
  (void)program.waitForExit();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
  std::vector<std::string> others;
  const auto requests = service.requests();
  for (size_t i = before; i < requests.size(); ++i) {
    const auto& request = requests[i];
    const bool upload = (request.method == "GET" && request.path == MeasurementService::configPath(appID)) ||
                        (request.method == "POST" && request.path == MeasurementService::kUploadPath);
    if (!upload) others.push_back(request.method + " " + request.path);
  }
  const bool kept = seconds <= bound && others.empty();
  std::printf("%s: %.2f s to the exit (bound %.1f s), other requests after the first signal: %zu",
              signals == 1 ? "one signal" : "a second signal", seconds, bound, others.size());
  for (const auto& other : others) std::printf(" [%s]", other.c_str());
  std::printf("  %s\n", kept ? "ok" : "MISSED");
  never->open();
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TALLIFY_APP", argc > 1 ? argv[1] : TALLIFY_BENCH_APP, 1);
  const bool one = run(1, kWayOutSeconds + kMarginSeconds);
  const bool two = run(2, kMarginSeconds);
  return one && two ? 0 : 1;
}
