// libFuzzer target: the input is read as an inflated experiments answer (the response
// reading and the snapshots it makes) and as a stored snapshot's blob (the database's row
// reading). Every snapshot made must encode, decode again and give the same library,
// experiments and flags. A crash, leak, hang or sanitizer report is a failure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "analytics/config/ZIVMonitor.h"
#include "analytics/experiments/ZEXExperimentResponse.h"
#include "analytics/experiments/ZEXStoredSnapshot.h"
#include "tests/fuzz/config/QuietMonitor.h"
#include "tests/fuzz/proto/FuzzSupport.h"

namespace {

using namespace analytics;

// The two flag maps hold the same names with the same flags. Compared entry by entry
// through the maps: a flag named "" is a stored flag like any other, which the by-name
// look-up (refusing an empty name) would not find.
bool sameFlags(const ZEXExperiment& a, const ZEXExperiment& b) {
  return std::equal(a.flagsByName().begin(), a.flagsByName().end(), b.flagsByName().begin(), b.flagsByName().end(),
                    [](const auto& mine, const auto& theirs) {
                      return mine.first == theirs.first &&
                             mine.second->protoBuffer() == theirs.second->protoBuffer();
                    });
}

void checkRoundTrip(const ZEXSnapshot& snapshot) {
  const auto bytes = snapshot.proto()->protoBuffer();
  if (!bytes) std::abort();
  fuzz_support::printed().clear();
  auto again = snapshotOfStoredRow(*bytes, snapshot.timestamp(), 0);
  if (!again) {
    // The one acceptable refusal is the decoder's memory budget.
    if (fuzz_support::printed().find(" bytes of memory for ") == std::string::npos) std::abort();
    return;
  }
  if (again->SDKName() != snapshot.SDKName()) std::abort();
  const auto& mine = snapshot.experimentsByID();
  const auto& theirs = again->experimentsByID();
  if (mine.size() != theirs.size()) std::abort();
  for (const auto& [id, experiment] : mine) {
    auto found = theirs.find(id);
    if (found == theirs.end() || !sameFlags(experiment, found->second)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quietConsole();
  ZIVMonitor::setShared(std::make_shared<fuzz_support::QuietMonitor>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  if (auto response = ZIVPBExperimentResponse::fromBuffer(input)) {
    if (auto snapshots = experimentSnapshotsFromExperimentResponse(response.get())) {
      for (const ZEXSnapshot& snapshot : *snapshots) checkRoundTrip(snapshot);
    }
    (void)errorsFromExperimentResponse(response.get());  // only the reading is under test
  }
  if (auto snapshot = snapshotOfStoredRow(input, 1.0, 1)) checkRoundTrip(*snapshot);
  return 0;
}
