// The renderer's cost per user event on a long list: from an event arriving at the
// session to the new tree serialized for the page, and the bytes sent per update.
// Goal: under 16 ms and under 64 KiB for a screenful.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "model/Currency.h"
#include "model/ExpenseType.h"
#include "model/Factories.h"
#include "model/Member.h"
#include "model/Payer.h"
#include "model/TallifyModel.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/base/Clock.h"
#include "platform/material/Material.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/Session.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripListViewController.h"

namespace {

using namespace uikit;

// A card cell like the trip list's: a toolbar with title and date, a content line and a
// bottom bar with a total and a count.
class CardCell : public material::TableViewCell {
 public:
  using material::TableViewCell::TableViewCell;
  std::shared_ptr<material::Card> card;
  std::shared_ptr<material::Toolbar> toolbar;
  std::shared_ptr<UILabel> content, total, count;
  void prepare() override {
    material::TableViewCell::prepare();
    card = make<material::Card>();
    toolbar = make<material::Toolbar>();
    content = make<UILabel>();
    content->numberOfLines = 0;
    total = make<UILabel>();
    count = make<UILabel>();
    auto bottom = make<material::Bar>();
    bottom->setLeftViews({total});
    bottom->setRightViews({count});
    card->setToolbar(toolbar);
    card->setContentView(content);
    card->setBottomBar(bottom);
    contentView()->addSubview(card);
  }
};

class ListScreen : public UITableViewController {
 public:
  size_t rows = 1000;
  std::shared_ptr<UIButton> add;
  void viewDidLoad() override {
    tableView()->registerClass<CardCell>("Card");
  }
  size_t numberOfRowsInSection(UITableView&, size_t) override { return rows; }
  std::optional<double> heightForRowAtIndexPath(UITableView&, const IndexPath&) override { return 136; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const IndexPath& p) override {
    auto cell = std::static_pointer_cast<CardCell>(t.dequeueReusableCellWithIdentifier("Card", p));
    cell->toolbar->setTitle("Trip number " + std::to_string(p.row));
    cell->toolbar->setDetail("Jan 1, 2026");
    cell->content->text = std::to_string(p.row % 17) + " expenses in EUR: Anna, Bert, Carla, Dieter";
    cell->total->text = std::to_string(p.row * 3) + ".25 EUR";
    cell->count->text = std::to_string(p.row % 17);
    return cell;
  }
};

// Scrolls the table `step` points further per iteration (wrapping near the end): the event,
// the rows that come into view, the new tree; counts the bytes of the last tree.
void measureScrolls(benchmark::State& state, web::Session& session, uint64_t tableId, double step) {
  double offset = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    offset = offset > 130000 ? 0 : offset + step;
    auto outcome = session.apply(nlohmann::json{{"v", session.version()}, {"id", tableId}, {"kind", "scroll"}, {"value", offset}});
    std::string tree = session.currentTree();
    if (outcome.status != 200) state.SkipWithError("event refused");
    bytes = tree.size();
    benchmark::DoNotOptimize(tree);
  }
  state.counters["bytes_per_update"] = static_cast<double>(bytes);
}

void BM_ScrollEventToTree(benchmark::State& state) {
  auto screen = std::make_shared<ListScreen>();
  auto frame = std::make_shared<material::TransitionController>(screen);
  auto nav = std::make_shared<material::NavigationController>(frame);
  auto window = make<UIWindow>();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  web::Session session(window);
  auto first = nlohmann::json::parse(session.currentTree());
  const uint64_t tableId = screen->tableView()->viewId();
  measureScrolls(state, session, tableId, 680);
}
BENCHMARK(BM_ScrollEventToTree)->Unit(benchmark::kMillisecond);

void BM_TapEventToTree(benchmark::State& state) {
  auto screen = std::make_shared<ListScreen>();
  auto nav = std::make_shared<material::NavigationController>(screen);
  auto window = make<UIWindow>();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  int taps = 0;
  auto button = std::make_shared<UIBarButtonItem>("Add", UIBarButtonItemStyle::Plain, [&](UIControl&) {
    ++taps;
    screen->rows += 1;
    screen->tableView()->insertRowsAtIndexPaths({IndexPath(0, 0)}, UITableViewRowAnimation::Automatic);
  });
  screen->navigationItem()->setRightBarButtonItem(button);
  web::Session session(window);
  session.currentTree();
  size_t bytes = 0;
  for (auto _ : state) {
    const uint64_t id = button->buttonView()->viewId();
    if (auto outcome = session.apply(nlohmann::json{{"v", session.version()}, {"id", id}, {"kind", "tap"}});
        !outcome.error.empty()) {
      state.SkipWithError(("the tap was refused: " + outcome.error).c_str());
      break;
    }
    std::string tree = session.currentTree();
    bytes = tree.size();
    benchmark::DoNotOptimize(tree);
  }
  state.counters["bytes_per_update"] = static_cast<double>(bytes);
  state.counters["rows"] = static_cast<double>(screen->rows);
}
BENCHMARK(BM_TapEventToTree)->Unit(benchmark::kMillisecond);

// The application's own trip list over 1,000 trips (two members and three expenses each),
// in its frame, as the launch builds it.
struct TripListOfAThousand {
  std::shared_ptr<coredata::ManagedObjectContext> context =
      coredata::ManagedObjectContext::create(tallify::TallifyModel::shared());
  std::shared_ptr<tallify::TripListViewController> list = std::make_shared<tallify::TripListViewController>();
  std::shared_ptr<UIWindow> window = make<UIWindow>();
  std::vector<tallify::Trip*> trips;

  TripListOfAThousand() {
    using namespace tallify;
    ExpenseType::preloadTypes(context.get());
    auto eur = Currency::initWithContext(context.get());
    eur->setShortName("EUR");
    for (int i = 0; i < 1000; ++i) {
      auto trip = Trip::initWithContext(context.get());
      trip->setName("Trip number " + std::to_string(i));
      trip->setModificationDate(foundation::Date::fromTimeIntervalSince1970(1767225600.0 + i * 60.0));
      trip->setMainCurrency(eur.get());
      std::vector<TripMember*> members;
      for (const char* name : {"Anna", "Bert"}) {
        auto member = Member::initWithContext(context.get());
        member->setName(std::string(name) + " " + std::to_string(i));
        member->setDefaultWeight(foundation::Decimal(1));
        members.push_back(TripMember::initWithMember(member.get(), trip.get(), context.get()).get());
      }
      for (int e = 0; e < 3; ++e) {
        auto expense = makeNewExpense("Expense", trip.get(), context.get());
        addPayerToExpense(members[e % 2], expense.get(), context.get())
            ->setAmount(foundation::Decimal(12 + e * 7 + i % 13));
      }
      trips.push_back(trip.get());
    }
    context->processPendingChanges();
    list->managedObjectContext = context;
    auto root = std::make_shared<tallify::TripListRootController>(std::make_shared<tallify::TripListFabMenuController>(list));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    std::weak_ptr<coredata::ManagedObjectContext> weak = context;
    UIApplication::shared()->setPendingChangesHook([weak] {
      if (auto c = weak.lock()) c->processPendingChanges();
    });
  }
  ~TripListOfAThousand() { UIApplication::shared()->setPendingChangesHook({}); }
};

// A scroll by a screenful: the event, the cards that come into view, the new tree.
void BM_TripListScrollEventToTree(benchmark::State& state) {
  TripListOfAThousand fixture;
  web::Session session(fixture.window);
  session.currentTree();
  const uint64_t tableId = fixture.list->tableView()->viewId();
  measureScrolls(state, session, tableId, 600);
}
BENCHMARK(BM_TripListScrollEventToTree)->Unit(benchmark::kMillisecond);

// An event that changes a trip far down the list, which moves to the top: the store's
// report at the event's end, the table's batch, the new tree.
void BM_TripListChangeEventToTree(benchmark::State& state) {
  TripListOfAThousand fixture;
  web::Session session(fixture.window);
  session.currentTree();
  size_t bytes = 0;
  double minute = 0;
  size_t next = 0;
  for (auto _ : state) {
    minute += 1;
    fixture.trips[next]->setModificationDate(foundation::Date::fromTimeIntervalSince1970(1800000000.0 + minute * 60));
    next = (next + 7) % fixture.trips.size();
    UIApplication::shared()->finishEvent();
    std::string tree = session.currentTree();
    bytes = tree.size();
    benchmark::DoNotOptimize(tree);
  }
  state.counters["bytes_per_update"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TripListChangeEventToTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
