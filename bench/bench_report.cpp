// The report screens and the report document on a large trip: 50 members (25 of them in 5
// groups, so 30 parties) x 10,000 expenses, each paid by 2 payers in 2 currencies and
// shared by every member (every 10th expense with 2 direct shares in a third currency),
// every 50th a repayment from one member to another.
//
// Each figure is printed beside its floor, measured in the same iteration: the model's own
// computation of the same figures with one ExpenseTotalsCache.
//  - refresh: the report tab's reloadReport, the table laid out and the window's tree
//    serialized, against tripParties + tripSpendingTotal + averagePerMember + partyBalances
//    in the main currency. Goal: within 1.5x.
//  - currency switch: the picker's choice of one currency (didSelectCurrencies), the table
//    laid out and the tree serialized, against the same figures in that currency without
//    tripParties (the switch keeps the parties). Goal: within 1.5x.
//  - suggestions load: a new suggestions screen loaded in its window, laid out and
//    serialized, against suggestedTransactions. Goal: within 1.5x.
//  - HTML: tripReportHTML against the seven amounts of every party, every row's conversion
//    and share, and the suggestions. Goal: within 5x.
//
// Run from a release build: build/<dir>/bench/bench_report

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/Currency.h"
#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Settlement.h"
#include "model/TallifyModel.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "model/TripSummary.h"
#include "platform/base/Date.h"
#include "platform/material/NavigationController.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/TreeSerializer.h"
#include "screens/reports/ReportsViewController.h"
#include "screens/reports/SuggestedTransactionsViewController.h"
#include "screens/reports/TripReportHTML.h"
#include "screens/trips/CurrenciesViewController.h"
#include "bench/AgainstFloor.h"
#include "bench/LargeTrip.h"
#include "tests/support/TripBuilder.h"

namespace {

using namespace tallify;
using foundation::Decimal;

using benchsupport::LargeTrip;
constexpr int kExpenses = 10000;

LargeTrip build(int expenses) { return benchsupport::buildLargeTrip(expenses, /*reportDetails=*/true); }

const LargeTrip& fixture() {
  static LargeTrip trip = build(kExpenses);
  return trip;
}

// The floors: the model's own computation of what each screen or document shows.

size_t tabFigures(const LargeTrip& t, const std::vector<Debtor*>& parties, const Currency* currency) {
  ExpenseTotalsCache cache;
  Decimal total = tripSpendingTotal(currency, t.trip.get(), &cache);
  Decimal average = averagePerMember(currency, t.trip.get(), &cache);
  PartyBalances balances = partyBalances(parties, currency, t.trip.get(), &cache);
  benchmark::DoNotOptimize(total);
  benchmark::DoNotOptimize(average);
  return balances.size();
}

size_t suggestionFigures(const LargeTrip& t, Currency* currency) {
  ExpenseTotalsCache cache;
  return suggestedTransactions(Debtor::settledThreshold(), currency, t.trip.get(), &cache).size();
}

size_t documentFigures(const LargeTrip& t, Currency* currency) {
  ExpenseTotalsCache cache;
  const Trip* trip = t.trip.get();
  Decimal sum;
  size_t rows = 0;
  for (const Debtor* party : tripParties(trip)) {
    sum += party->getTotalAmountIn(currency, trip, &cache);
    sum += party->getAmountParticipatedIn(currency, trip, &cache);
    sum += party->getAmountPaidIn(currency, trip, &cache);
    sum += party->getAmountPaidExcludingPaidBackIn(currency, trip, &cache);
    sum += party->getAmountPaidBackIn(currency, trip, &cache);
    sum += party->getAmountReceiveInRepaymentsIn(currency, trip, &cache);
    sum += party->getAmountParticipatedExcludingPayBacksIn(currency, trip, &cache);
    for (const auto& payers : {party->getPaidForExpensesforTrip(trip), party->getPaidRepaymentsforTrip(trip)}) {
      for (const Payer* p : payers) {
        if (auto v = cache.convert(p->expense()->trip(), p->currency(), currency, p->amount())) sum += *v;
        ++rows;
      }
    }
    for (const auto& shares :
         {party->getParticipatedInExpensesforTrip(trip), party->getReceivedInRepaymentsforTrip(trip)}) {
      for (const Participant* q : shares) {
        if (auto v = cache.share(*q, currency)) sum += *v;
        ++rows;
      }
    }
  }
  rows += suggestedTransactions(Debtor::settledThreshold(), currency, trip, &cache).size();
  benchmark::DoNotOptimize(sum);
  return rows;
}

// The window's tree as the page receives it.
size_t serializedBytes(uikit::UIWindow& window) {
  web::ViewIndex index;
  return web::serializeWindow(window, index).dump().size();
}

// A screen in a navigation controller in a visible window, laid out once.
std::shared_ptr<uikit::UIWindow> host(const std::shared_ptr<uikit::UIViewController>& screen) {
  auto window = uikit::make<uikit::UIWindow>();
  window->setRootViewController(std::make_shared<material::NavigationController>(screen));
  window->makeKeyAndVisible();
  serializedBytes(*window);
  return window;
}

// The fastest iteration of each benchmark, with its goal (at most so many times the floor).
struct Best : benchsupport::BestTimes {
  double goal = 0;
};
std::map<std::string, Best> bestByName;

template <typename Floor, typename Work>
void measure(benchmark::State& state, const std::string& name, double goal, Floor floorPass, Work workPass) {
  Best& best = bestByName[name];
  best.goal = goal;
  benchsupport::measureAgainstFloor(state, best, floorPass, workPass);
}

void BM_ReportTabRefresh(benchmark::State& state) {
  const LargeTrip& t = fixture();
  auto report = std::make_shared<ReportsViewController>();
  report->setTrip(t.trip);
  auto window = host(report);
  size_t bytes = 0;
  measure(
      state, "report tab refresh", 1.5, [&] { return tabFigures(t, tripParties(t.trip.get()), t.main); },
      [&] {
        report->reloadReport();
        bytes = serializedBytes(*window);
        return bytes;
      });
  state.counters["rows"] = static_cast<double>(report->debtors.size());
  state.counters["tree_bytes"] = static_cast<double>(bytes);
}

void BM_ReportCurrencySwitch(benchmark::State& state) {
  const LargeTrip& t = fixture();
  auto report = std::make_shared<ReportsViewController>();
  report->setTrip(t.trip);
  auto window = host(report);
  auto picker = std::make_shared<CurrenciesViewController>();  // never shown: only the choice matters
  const std::vector<Debtor*> parties = tripParties(t.trip.get());
  int turn = 0;
  size_t bytes = 0;
  measure(
      state, "currency switch", 1.5,
      [&] {
        ++turn;
        return tabFigures(t, parties, turn % 2 ? t.second : t.third);
      },
      [&] {
        Currency* to = turn % 2 ? t.second : t.third;
        CurrencySet chosen{std::static_pointer_cast<Currency>(to->sharedFromThis())};
        report->didSelectCurrencies(*picker, chosen, false);
        bytes = serializedBytes(*window);
        return bytes;
      });
  state.counters["tree_bytes"] = static_cast<double>(bytes);
}

void BM_SuggestionsLoad(benchmark::State& state) {
  const LargeTrip& t = fixture();
  auto window = uikit::make<uikit::UIWindow>();
  window->makeKeyAndVisible();
  size_t bytes = 0, payments = 0;
  measure(
      state, "suggestions load", 1.5, [&] { return suggestionFigures(t, t.second); },
      [&] {
        auto screen = std::make_shared<SuggestedTransactionsViewController>();
        screen->trip = t.trip;
        screen->reportCurrency = std::static_pointer_cast<Currency>(t.second->sharedFromThis());
        window->setRootViewController(std::make_shared<material::NavigationController>(screen));
        bytes = serializedBytes(*window);
        payments = screen->suggestedTransactions.size();
        return bytes;
      });
  state.counters["payments"] = static_cast<double>(payments);
  state.counters["tree_bytes"] = static_cast<double>(bytes);
}

void BM_TripReportHTML(benchmark::State& state) {
  const LargeTrip& t = fixture();
  size_t bytes = 0;
  measure(
      state, "tripReportHTML", 5, [&] { return documentFigures(t, t.second); },
      [&] {
        bytes = tripReportHTML(*t.trip, t.second).size();
        return bytes;
      });
  state.counters["html_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_ReportTabRefresh)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportCurrencySwitch)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuggestionsLoad)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TripReportHTML)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fixture();  // built before any timing starts
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, best] : bestByName) {
    std::printf("%s: best %.1f ms, floor %.1f ms, %.2fx the floor (goal: at most %gx)\n", name.c_str(),
                1000 * best.work, 1000 * best.floor, best.work / best.floor, best.goal);
  }
  return 0;
}
