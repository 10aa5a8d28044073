// The expense screens on a large trip, as the page drives them: the per-trip screen as
// ExpenseListService::openTrip builds it over the trip list, in a store, behind the web
// session with the application's undo bracket. The trip has 10,000 expenses over a year of
// days, each paid by two members in two currencies and shared by four members, one of them
// by a direct amount.
//
// Each case is one event from the page to the new serialized tree (Session::apply then
// Session::currentTree), timed alone; what a case needs beforehand (the editor opened, a
// letter typed) is done outside the timing. Goals:
//  - a scroll by a screenful, a tap on a row (the editor presented), a keystroke in the
//    editor's name field: under 16 ms and 64 KiB of tree per update;
//  - the editor's Save (its store write and the list's reload), its Cancel (the undo and
//    the list's refetch) and a swipe delete on the list (with its save): under 50 ms.
// Photo: checking and thumbnailing a 12-megapixel JPEG (photos::decodeImage) against one
// plain full-size libjpeg decode of the same file in the same run; goal at most 1.0x.
//
// Every figure is printed beside its goal at the end: the median and the slowest of each
// case's updates, and the largest tree. The first tap of "tap on a row" finds the payers'
// suggestion (one balance pass, printed alone too); later taps reuse it until the context
// changes, which "tap on a row after a save" measures.
//
// Run from a release build: build/<dir>/bench/bench_expenses

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Storyboards.h"
#include "app/UndoEventScope.h"
#include "model/Currency.h"
#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/ExpenseType.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "model/TripSummary.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/material/Screen.h"
#include "platform/photos/Photos.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/Session.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/trips/ExpenseListService.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripListViewController.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ScreenServices.h"
#include "tests/support/TemporaryAppHome.h"
#include "tests/support/TripBuilder.h"

namespace {

using namespace tallify;
using foundation::Decimal;
using Clock = std::chrono::steady_clock;

constexpr int kExpenses = 10000;
constexpr int kDays = 365;

// "<prefix><n>"; appended rather than `+`, which GCC 12 misreads at -O2 (-Wrestrict).
std::string numbered(const char* prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// The times (seconds) and tree sizes of one case's updates.
struct Figures {
  std::vector<double> seconds;
  size_t largestTree = 0;
  double goalMs = 0;
  std::optional<size_t> goalBytes;
};
std::map<std::string, Figures> figuresByCase;

// The application as main() starts it, over a store in a scratch app home holding the
// large trip, with the trip's screen opened from the trip list.
struct TripScreen {
  testsupport::ScopedTemporaryAppHome home;
  std::unique_ptr<testsupport::ScopedScreenServices> services;
  std::shared_ptr<coredata::ManagedObjectContext> context;
  std::shared_ptr<TripListViewController> tripList;
  std::shared_ptr<uikit::UIWindow> window;
  std::unique_ptr<web::Session> session;
  std::shared_ptr<ExpensesViewController> list;
  Trip* trip = nullptr;

  TripScreen() {
    Storyboards::registerAll();
    services = std::make_unique<testsupport::ScopedScreenServices>();
    context = services->context();
    ExpenseType::preloadTypes(context.get());
    buildTrip();
    if (foundation::Error error; !services->services()->trySaveContext(&error)) {
      std::fprintf(stderr, "bench_expenses: the trip could not be saved: %s\n", error.description().c_str());
      std::exit(1);
    }

    auto board = uikit::UIStoryboard::storyboardWithName(Storyboards::kMain);
    tripList = std::dynamic_pointer_cast<TripListViewController>(
        board->instantiateViewControllerWithIdentifier(Storyboards::kTripListScene));
    tripList->managedObjectContext = context;
    std::weak_ptr<coredata::ManagedObjectContext> weakContext = context;
    uikit::UIApplication::shared()->setPendingChangesHook([weakContext] {
      if (auto c = weakContext.lock()) c->processPendingChanges();
    });
    auto root = std::make_shared<TripListRootController>(std::make_shared<TripListFabMenuController>(tripList));
    window = uikit::make<uikit::UIWindow>(material::Screen::bounds());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto scope = std::make_shared<UndoEventScope>([weakContext]() -> std::shared_ptr<coredata::UndoManager> {
      auto c = weakContext.lock();
      return c ? c->undoManager() : nullptr;
    });
    session = std::make_unique<web::Session>(window, scope);
    (void)session->currentTree();

    ExpenseListService::openTrip(*tripList, trip);
    dispatch::drainMainQueue();
    (void)session->currentTree();
    list = uikit::findController<ExpensesViewController>(window->rootViewController());
    if (!list) {
      std::fprintf(stderr, "bench_expenses: the trip's screen did not open\n");
      std::exit(1);
    }
  }
  ~TripScreen() { uikit::UIApplication::shared()->setPendingChangesHook({}); }

  void buildTrip() {
    testsupport::TripBuilder b(*context, "Year of expenses", "EUR");
    trip = b.trip;
    Currency* eur = b.main();
    Currency* usd = b.currency("USD");
    b.rate(usd, "1.0834");
    std::vector<TripMember*> members;
    for (const char* name : {"Anna", "Bert", "Carla", "Dieter", "Emma", "Fritz"}) members.push_back(b.member(name));
    const double start = 1735689600.0;  // 2025-01-01 00:00 UTC
    for (int n = 0; n < kExpenses; ++n) {
      const size_t m = static_cast<size_t>(n) % members.size();
      auto at = [&](size_t k) { return members[(m + k) % members.size()]; };
      Expense* e = b.expense(
          {{at(0), Decimal::fromMantissa(1000 + (n * 37) % 9000, -2), eur},
           {at(1), Decimal::fromMantissa(500 + (n * 53) % 4000, -2), usd}},
          {{at(0)}, {at(1)}, {at(2), "2"}, {at(3), nullptr, Decimal::fromMantissa(250 + n % 300, -2), eur}});
      e->setName(numbered("Expense ", n));
      const double when = start + (n % kDays) * 86400.0 + 8 * 3600.0 + (n / kDays) * 300.0;
      e->setExpenseDate(foundation::Date::fromTimeIntervalSince1970(when));
      e->setCreationDate(foundation::Date::fromTimeIntervalSince1970(when));
    }
  }

  // One event from the page; the process ends when it is refused (the figures would mean
  // nothing).
  void apply(uint64_t id, const std::string& kind, const nlohmann::json& value = nullptr) {
    nlohmann::json event{{"v", session->version()}, {"id", id}, {"kind", kind}};
    if (!value.is_null()) event["value"] = value;
    auto outcome = session->apply(event);
    if (!outcome.error.empty()) {
      std::fprintf(stderr, "bench_expenses: the %s event was refused: %s\n", kind.c_str(), outcome.error.c_str());
      std::exit(1);
    }
  }
  // One event and the new tree, timed, into the case's figures.
  void timed(Figures& figures, uint64_t id, const std::string& kind, const nlohmann::json& value = nullptr) {
    auto start = Clock::now();
    apply(id, kind, value);
    std::string tree = session->currentTree();
    figures.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    figures.largestTree = std::max(figures.largestTree, tree.size());
    benchmark::DoNotOptimize(tree);
  }
  void untimed(uint64_t id, const std::string& kind, const nlohmann::json& value = nullptr) {
    apply(id, kind, value);
    (void)session->currentTree();
  }

  // The first row the list shows now.
  uint64_t firstVisibleRow() {
    auto cells = list->tableView()->visibleCells();
    if (cells.empty()) {
      std::fprintf(stderr, "bench_expenses: the list shows no row\n");
      std::exit(1);
    }
    return cells.front()->viewId();
  }
  // The editor shown now, or nullptr.
  std::shared_ptr<ExpenseDetailsController> editor() {
    return uikit::findController<ExpenseDetailsController>(window->rootViewController());
  }
  std::shared_ptr<ExpenseDetailsController> openEditor() {
    untimed(firstVisibleRow(), "select");
    auto shown = editor();
    if (!shown || !shown->expenseNameTextField) {
      std::fprintf(stderr, "bench_expenses: the editor did not open\n");
      std::exit(1);
    }
    return shown;
  }
  // A letter added at the end of the name field.
  nlohmann::json appendLetter(const ExpenseDetailsController& shown) {
    return {{"loc", shown.expenseNameTextField->text().size()}, {"len", 0u}, {"text", "x"}};
  }
};

TripScreen& screen() {
  static TripScreen s;
  return s;
}

Figures& figures(const std::string& name, double goalMs, std::optional<size_t> goalBytes = std::nullopt) {
  Figures& f = figuresByCase[name];
  f.goalMs = goalMs;
  f.goalBytes = goalBytes;
  return f;
}

constexpr size_t kUpdateBytes = 64 * 1024;

void BM_ScrollByAScreenful(benchmark::State& state) {
  TripScreen& s = screen();
  Figures& f = figures("scroll by a screenful", 16, kUpdateBytes);
  auto table = s.list->tableView();
  const double step = table->frame.height();
  double offset = table->contentOffsetY();
  for (auto _ : state) {
    offset += step;
    s.timed(f, table->viewId(), "scroll", offset);
  }
  s.untimed(table->viewId(), "scroll", 0.0);
}

void BM_TapOnARow(benchmark::State& state) {
  TripScreen& s = screen();
  Figures& f = figures("tap on a row (editor presented)", 16, kUpdateBytes);
  for (auto _ : state) {
    s.timed(f, s.firstVisibleRow(), "select");
    state.PauseTiming();
    auto shown = s.editor();
    if (!shown) state.SkipWithError("the editor did not open");
    else s.untimed(shown->cancelButton->buttonView()->viewId(), "tap");
    state.ResumeTiming();
  }
}

// The first tap after the context changed: the editor's payers header finds its
// suggestion again (one balance pass over the trip), as after every save.
void BM_TapOnARowAfterASave(benchmark::State& state) {
  TripScreen& s = screen();
  Figures& f = figures("tap on a row after a save (suggestion found again)", 16, kUpdateBytes);
  for (auto _ : state) {
    state.PauseTiming();
    auto shown = s.openEditor();
    const uint64_t field = shown->expenseNameTextField->viewId();
    s.untimed(field, "focus");
    s.untimed(field, "edit", s.appendLetter(*shown));
    s.untimed(shown->saveButton->buttonView()->viewId(), "tap");
    state.ResumeTiming();
    s.timed(f, s.firstVisibleRow(), "select");
    state.PauseTiming();
    if (auto opened = s.editor()) s.untimed(opened->cancelButton->buttonView()->viewId(), "tap");
    state.ResumeTiming();
  }
}

// The balance pass alone, as the header makes it: suggestedPayer and the party's balance
// with one ExpenseTotalsCache.
void BM_BalancePass(benchmark::State& state) {
  TripScreen& s = screen();
  Figures& f = figures("balance pass alone (suggestedPayer, one cache)", 0);
  for (auto _ : state) {
    auto start = Clock::now();
    ExpenseTotalsCache cache;
    Debtor* party = suggestedPayer(s.trip, &cache);
    Decimal balance = party ? party->getTotalAmountIn(s.trip->mainCurrency(), s.trip, &cache) : Decimal();
    benchmark::DoNotOptimize(balance);
    f.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void BM_KeystrokeInTheName(benchmark::State& state) {
  TripScreen& s = screen();
  Figures& f = figures("keystroke in the editor's name", 16, kUpdateBytes);
  auto shown = s.openEditor();
  const uint64_t field = shown->expenseNameTextField->viewId();
  s.untimed(field, "focus");
  bool add = true;
  for (auto _ : state) {
    // A letter typed, then taken back: the name stays short.
    const size_t length = shown->expenseNameTextField->text().size();
    nlohmann::json edit = add ? s.appendLetter(*shown) : nlohmann::json{{"loc", length - 1}, {"len", 1u}, {"text", ""}};
    s.timed(f, field, "edit", edit);
    add = !add;
  }
  s.untimed(shown->cancelButton->buttonView()->viewId(), "tap");
}

// An editor opened on a row, with one letter typed into its name (untimed).
auto openEditedEditor(TripScreen& s) {
  auto shown = s.openEditor();
  const uint64_t field = shown->expenseNameTextField->viewId();
  s.untimed(field, "focus");
  s.untimed(field, "edit", s.appendLetter(*shown));
  return shown;
}

void BM_EditorSave(benchmark::State& state) {
  TripScreen& s = screen();
  Figures& f = figures("editor Save (store write, list reload)", 50);
  for (auto _ : state) {
    state.PauseTiming();
    auto shown = openEditedEditor(s);
    state.ResumeTiming();
    s.timed(f, shown->saveButton->buttonView()->viewId(), "tap");
    if (s.editor()) state.SkipWithError("the editor stayed open after Save");
  }
}

void BM_EditorCancel(benchmark::State& state) {
  TripScreen& s = screen();
  Figures& f = figures("editor Cancel (undo, list refetch)", 50);
  for (auto _ : state) {
    state.PauseTiming();
    auto shown = openEditedEditor(s);
    state.ResumeTiming();
    s.timed(f, shown->cancelButton->buttonView()->viewId(), "tap");
    if (s.editor()) state.SkipWithError("the editor stayed open after Cancel");
  }
}

void BM_SwipeDelete(benchmark::State& state) {
  TripScreen& s = screen();
  Figures& f = figures("swipe delete (with its save)", 50);
  for (auto _ : state) s.timed(f, s.firstVisibleRow(), "delete");
}

// --- Photo ---------------------------------------------------------------------------------

// A 4000x3000 JPEG (quality 90) of smooth gradients with fine detail, like a photograph.
std::vector<uint8_t> twelveMegapixelJpeg() {
  const uint32_t width = 4000, height = 3000;
  uint32_t noise = 12345;
  return testsupport::makeJpegRows(width, height, 90, 0, [&](uint32_t y, std::vector<uint8_t>& row) {
    for (uint32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const auto grain = static_cast<int>((noise >> 16) % 24);
      row[x * 3] = static_cast<uint8_t>((x * 255 / width + grain) & 0xFF);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / height + grain) & 0xFF);
      row[x * 3 + 2] = static_cast<uint8_t>(static_cast<int>(128 + 100 * std::sin((x + y) / 150.0)) & 0xFF);
    }
  });
}

// One plain full-size decode with libjpeg's defaults, row by row into one row buffer.
size_t plainDecode(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // The bench's own photo: the standard error manager ends the program on a fault, so the
  // answers below carry nothing to check.
  (void)jpeg_read_header(&cinfo, TRUE);
  (void)jpeg_start_decompress(&cinfo);
  std::vector<uint8_t> row(size_t{cinfo.output_width} * cinfo.output_components);
  size_t sum = 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    (void)jpeg_read_scanlines(&cinfo, rows, 1);
    sum += row[0];
  }
  (void)jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return sum;
}

struct PhotoFigures {
  std::vector<double> check, plain;
  size_t bytes = 0;
};
PhotoFigures photoFigures;

void BM_PhotoCheckAndThumbnail(benchmark::State& state) {
  static const std::vector<uint8_t> jpeg = twelveMegapixelJpeg();
  photoFigures.bytes = jpeg.size();
  for (auto _ : state) {
    auto start = Clock::now();
    auto decoded = photos::decodeImage(jpeg);
    const double check = std::chrono::duration<double>(Clock::now() - start).count();
    if (!decoded) state.SkipWithError("the photo was refused");
    benchmark::DoNotOptimize(decoded);
    state.PauseTiming();
    start = Clock::now();
    benchmark::DoNotOptimize(plainDecode(jpeg));
    photoFigures.plain.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    photoFigures.check.push_back(check);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ScrollByAScreenful)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapOnARow)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapOnARowAfterASave)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BalancePass)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeInTheName)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorSave)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorCancel)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwipeDelete)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoCheckAndThumbnail)->Iterations(10)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  screen();  // the store and the trip's screen are ready before any timing starts
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, f] : figuresByCase) {
    std::printf("%s: median %.2f ms, slowest %.2f ms over %zu runs", name.c_str(), 1000 * median(f.seconds),
                1000 * largest(f.seconds), f.seconds.size());
    if (f.goalMs > 0) {
      std::printf(" (goal: under %g ms)", f.goalMs);
    } else {
      std::printf(" (no goal: what the first editor after a change pays once)");
    }
    if (f.goalBytes) {
      std::printf("; largest tree %.1f KiB (goal: under %zu KiB)", static_cast<double>(f.largestTree) / 1024,
                  *f.goalBytes / 1024);
    }
    std::printf("\n");
  }
  if (!photoFigures.check.empty()) {
    const double check = median(photoFigures.check), plain = median(photoFigures.plain);
    std::printf("photo (12 MP JPEG, %.1f MiB): check and thumbnail median %.1f ms, plain full-size decode median "
                "%.1f ms, %.2fx (goal: at most 1.0x)\n",
                static_cast<double>(photoFigures.bytes) / (1024 * 1024), 1000 * check, 1000 * plain, check / plain);
  }
  return 0;
}
