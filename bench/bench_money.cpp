// The report's money work on a large trip: 50 members (25 of them in 5 groups, so 30
// parties), N expenses each paid by 2 payers in 2 currencies and shared by every member
// (every 10th expense with 2 direct shares in a third currency). One run computes every
// party's balance in the main currency, then the suggested payments in a second currency.
//
// Beside it, in the same iteration, a floor: one bare pass that adds every payer amount
// and every participant amount (weight or direct amount) as Decimal. Goals: at most 4x the
// floor at 10,000 and at 20,000 expenses, and linear: 20,000 expenses cost at most 2.1x
// the CPU time 10,000 do (the floor's own growth printed beside it). The load average is
// printed first: the machine may be shared.
//
// Run from a release build: build/<dir>/bench/bench_money

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Debtor.h"
#include "model/Expense.h"
#include "model/ExpenseTotalsCache.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Settlement.h"
#include "model/TallifyModel.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "model/TripSummary.h"
#include "bench/AgainstFloor.h"
#include "bench/LargeTrip.h"
#include "tests/support/TripBuilder.h"

namespace {

using namespace tallify;
using foundation::Decimal;

using benchsupport::LargeTrip;

LargeTrip build(int expenses) { return benchsupport::buildLargeTrip(expenses, /*reportDetails=*/false); }

const LargeTrip& fixture(int expenses) {
  static std::map<int, LargeTrip> trips;
  auto it = trips.find(expenses);
  if (it == trips.end()) it = trips.emplace(expenses, build(expenses)).first;
  return it->second;
}

// The floor: every payer and participant amount of the trip added once.
Decimal floorPass(const Trip* trip) {
  Decimal sum;
  for (Expense* e : trip->expenses()) {
    for (Payer* p : e->payers()) sum += *p->amount();
    for (Participant* q : e->participants()) sum += q->direct() ? *q->directAmount() : *q->weight();
  }
  return sum;
}

// What the report screens ask: every party's balance in the main currency (one
// computation), then the suggested payments in the second currency (another).
size_t reportPass(const LargeTrip& t) {
  ExpenseTotalsCache totals;
  PartyBalances balances = partyBalances(tripParties(t.trip.get()), t.main, t.trip.get(), &totals);
  auto payments = suggestedTransactions(Debtor::settledThreshold(), t.second, t.trip.get(), &totals);
  return balances.size() + payments.size();
}

std::map<int64_t, benchsupport::BestTimes> bestByExpenses;

void BM_BalancesAndSuggestedPayments(benchmark::State& state) {
  const int expenses = static_cast<int>(state.range(0));
  const LargeTrip& t = fixture(expenses);
  benchsupport::measureAgainstFloor(
      state, bestByExpenses[expenses], [&] { return floorPass(t.trip.get()); }, [&] { return reportPass(t); });
}

BENCHMARK(BM_BalancesAndSuggestedPayments)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (FILE* load = std::fopen("/proc/loadavg", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, load)) std::printf("load average: %s", line);
    std::fclose(load);
  }
  fixture(10000);  // built before any timing starts
  fixture(20000);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [expenses, best] : bestByExpenses) {
    std::printf("%lld expenses: best %.1f ms (cpu %.1f ms), floor %.1f ms (cpu %.1f ms), %.2fx the floor (goal: at "
                "most 4x)\n",
                static_cast<long long>(expenses), 1000 * best.work, 1000 * best.workCpu, 1000 * best.floor,
                1000 * best.floorCpu, best.work / best.floor);
  }
  if (bestByExpenses.count(10000) && bestByExpenses.count(20000)) {
    const auto& small = bestByExpenses[10000];
    const auto& large = bestByExpenses[20000];
    std::printf("growth 10,000 -> 20,000 expenses in cpu time: %.2fx (goal: at most 2.1x); the floor's %.2fx\n",
                large.workCpu / small.workCpu, large.floorCpu / small.floorCpu);
  }
  return 0;
}
