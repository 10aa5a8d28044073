// The object store under the load the application meets: opening a large store, saving a
// one-field change (which must cost the same in an empty and in a large store), fetching
// with a sort, and walking relationships the way the balance passes do.
//
// Run from a release build: build/<dir>/bench/bench_store

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ScratchDirectory.h"
#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/TallifyModel.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/coredata/PersistentContainer.h"
#include "tests/support/TripBuilder.h"

namespace {

using namespace tallify;
using foundation::Decimal;

constexpr int kTrips = 100;
constexpr int kExpensesPerTrip = 1000;
constexpr int kMembersPerTrip = 5;

constexpr char kScratchPrefix[] = "bench-store-";

const std::filesystem::path& workDirectory() { return bench::scratchDirectory<kScratchPrefix>(); }

std::shared_ptr<coredata::PersistentContainer> open(const std::filesystem::path& file) {
  auto container = coredata::PersistentContainer::create("Tallify", TallifyModel::shared());
  container->setPersistentStoreDescriptions({coredata::PersistentStoreDescription::withURL(file)});
  container->loadPersistentStores([](const auto&, const std::optional<foundation::Error>& error) {
    if (error) {
      std::fprintf(stderr, "%s\n", error->description().c_str());
      std::abort();
    }
  });
  container->viewContext()->setPendingChangesScheduler(nullptr);
  return container;
}

// Fills `context` with `trips` trips of kExpensesPerTrip expenses, each with 2 payers and
// kMembersPerTrip participants.
void fill(coredata::ManagedObjectContext* context, int trips) {
  using testsupport::TripBuilder;
  Currency* eur = Currency::initWithContext(context).get();
  eur->setShortName("EUR");
  ExpenseType::preloadTypes(context);
  auto when = foundation::Date::fromMicrosecondsSince1970(1767225600000000);
  std::vector<TripBuilder::Paid> paid;
  std::vector<TripBuilder::Share> shares;
  for (int t = 0; t < trips; ++t) {
    TripBuilder trip(*context, "Trip " + std::to_string(t), eur);
    trip.changedAt(when.addingTimeInterval(t));
    std::vector<TripMember*> members;
    for (int m = 0; m < kMembersPerTrip; ++m) {
      members.push_back(trip.member("Member " + std::to_string(t) + "/" + std::to_string(m)));
    }
    for (int e = 0; e < kExpensesPerTrip; ++e) {
      paid.clear();
      for (int p = 0; p < 2; ++p) paid.push_back({members[(e + p) % kMembersPerTrip], Decimal::fromMantissa(1234 + e, -2)});
      shares.clear();
      for (TripMember* tm : members) shares.push_back({tm});
      Expense* expense = trip.expense(paid, shares);
      expense->setName("Expense " + std::to_string(e));
      expense->setExpenseDate(when.addingTimeInterval(e * 60.0));
      expense->setCreationDate(when);
    }
  }
}

// The large store, written once by a child process so that this process's peak memory
// reflects loading only.
const std::filesystem::path& largeStore() {
  static std::filesystem::path file = [] {
    std::filesystem::path path = workDirectory() / "large.sqlite";
    pid_t child = fork();
    if (child == 0) {
      auto container = open(path);
      fill(container->viewContext().get(), kTrips);
      _exit(container->viewContext()->save() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return path;
  }();
  return file;
}

// Kilobytes of the process's resident memory: now ("VmRSS") or at its peak ("VmHWM").
double residentKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1));
  }
  return 0;
}

void BM_OpenAndLoadLargeStore(benchmark::State& state) {
  const auto& file = largeStore();
  double before = residentKilobytes("VmRSS");
  size_t objects = 0;
  for (auto _ : state) {
    auto container = open(file);
    objects = container->viewContext()->countForFetchRequest(Payer::fetchRequest());
    state.PauseTiming();
    state.counters["loadedMB"] = (residentKilobytes("VmRSS") - before) / 1024;
    container.reset();
    state.ResumeTiming();
  }
  state.counters["payers"] = static_cast<double>(objects);
  state.counters["peakMB"] = residentKilobytes("VmHWM") / 1024;
}
BENCHMARK(BM_OpenAndLoadLargeStore)->Unit(benchmark::kMillisecond)->Iterations(3);

// One field of one trip changed and saved: arg 0 in an empty store, 1 in the large one.
void BM_SaveOneFieldChange(benchmark::State& state) {
  std::filesystem::path file = workDirectory() / "small.sqlite";
  if (state.range(0) == 0) {
    std::filesystem::remove(file);
    auto seed = open(file);
    fill(seed->viewContext().get(), 0);
    Trip::initWithContext(seed->viewContext().get());
    if (!seed->viewContext()->save()) {
      state.SkipWithError("seeding the store failed");
      return;
    }
  } else {
    file = largeStore();
  }
  auto container = open(file);
  auto* context = container->viewContext().get();
  auto trips = context->fetch<Trip>(Trip::fetchRequest());
  int64_t n = 0;
  for (auto _ : state) {
    trips.front()->setName("renamed " + std::to_string(++n));
    if (!context->save()) state.SkipWithError("save failed");
  }
  state.SetLabel(state.range(0) == 0 ? "empty store" : "100 trips x 1000 expenses");
}
BENCHMARK(BM_SaveOneFieldChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A fetch of 10,000 members sorted by name, compared as the lists compare names.
void BM_FetchSorted10000(benchmark::State& state) {
  auto context = coredata::ManagedObjectContext::create(TallifyModel::shared());
  for (int i = 0; i < 10000; ++i) {
    auto member = Member::initWithContext(context.get());
    member->setName((i % 2 ? "member " : "Member ") + std::to_string((i * 7919) % 10007));
  }
  coredata::FetchRequest request = Member::fetchRequest();
  request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("name")});
  for (auto _ : state) benchmark::DoNotOptimize(context->executeFetchRequest(request));
}
BENCHMARK(BM_FetchSorted10000)->Unit(benchmark::kMillisecond);

// A balance-like pass: for every expense of 10 trips (10,000 expenses), sum the payers'
// amounts and count the participants, through the relationships only.
void BM_RelationshipWalk10000Expenses(benchmark::State& state) {
  auto context = coredata::ManagedObjectContext::create(TallifyModel::shared());
  fill(context.get(), 10);
  auto trips = context->fetch<Trip>(Trip::fetchRequest());
  for (auto _ : state) {
    Decimal total;
    size_t participants = 0;
    for (auto& trip : trips) {
      for (Expense* expense : trip->expenses()) {
        for (Payer* payer : expense->payers()) total += payer->amount().value_or(Decimal());
        participants += expense->participants().size();
      }
    }
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(participants);
  }
}
BENCHMARK(BM_RelationshipWalk10000Expenses)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
