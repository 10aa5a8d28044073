// The renderer's cost per user event on a long list: from an event arriving at the
// session to the new tree serialized for the page, and the bytes sent per update.
// Goal: under 16 ms and under 64 KiB for a screenful.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "platform/material/Material.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/Session.h"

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
  double offset = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    offset = offset > 130000 ? 0 : offset + 680;  // a screenful further each time
    auto outcome = session.apply(nlohmann::json{{"v", session.version()}, {"id", tableId}, {"kind", "scroll"}, {"value", offset}});
    std::string tree = session.currentTree();
    if (outcome.status != 200) state.SkipWithError("event refused");
    bytes = tree.size();
    benchmark::DoNotOptimize(tree);
  }
  state.counters["bytes_per_update"] = static_cast<double>(bytes);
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
    session.apply(nlohmann::json{{"v", session.version()}, {"id", id}, {"kind", "tap"}});
    std::string tree = session.currentTree();
    bytes = tree.size();
    benchmark::DoNotOptimize(tree);
  }
  state.counters["bytes_per_update"] = static_cast<double>(bytes);
  state.counters["rows"] = static_cast<double>(screen->rows);
}
BENCHMARK(BM_TapEventToTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
