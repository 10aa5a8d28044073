/*
 * Tests material-kit controllers under a uikit::Driver. Building the Driver loads the root and
 * makes it appear, and the Driver also taps views. LoggingController appends lifecycle calls to a
 * shared Log, so order can be compared. The tests cover TransitionController roots and button
 * placement, a floating menu, trimmed, tab selection order, tab-bar alignment, Bar side and centre
 * layout, and which selections reach a tabs delegate.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/material/Material.h"
#include "tests/support/UIKitTestSupport.h"

namespace material {
namespace {

using testsupport::Log;
using testsupport::LoggingController;

class MaterialTest : public testsupport::UIKitTest {};

// A frame like the application's: a floating button over a root screen, set up in prepare.
class FrameController : public TransitionController {
 public:
  using TransitionController::TransitionController;
  // Null until prepare runs.
  std::shared_ptr<FABButton> fab;
  // Counts prepare calls; the test expects exactly one.
  int prepared = 0;
  void prepare() override {
    TransitionController::prepare();
    ++prepared;
    fab = uikit::make<FABButton>(Icon::cm::add(), Color::white);
    // Pins a 56 by 56 button 24 points in from the view's bottom and right edges.
    layout(view(), fab).size({56, 56}).bottom(24).right(24);
  }
};

TEST_F(MaterialTest, TransitionControllerShowsItsRootAndPassesAppearanceOn) {
  auto log = std::make_shared<Log>();
  auto root = std::make_shared<LoggingController>("Root", log);
  auto frame = std::make_shared<FrameController>(root);
  auto nav = std::make_shared<NavigationController>(frame);
  uikit::Driver driver(nav);
  // Building the driver loaded the root and made it appear, in that order.
  EXPECT_EQ(*log, (Log{"Root.viewDidLoad", "Root.viewWillAppear", "Root.viewDidAppear"}));
  EXPECT_EQ(frame->prepared, 1);
  EXPECT_EQ(frame->childViewControllers().front(), root);
  EXPECT_EQ(driver.topViewController(), root);
  EXPECT_TRUE(std::dynamic_pointer_cast<NavigationBar>(nav->navigationBar()));
  // The button floats in the bottom-right corner.
  EXPECT_EQ(frame->fab->frame, uikit::Rect::make(375 - 24 - 56, 667 - 24 - 56, 56, 56));
  EXPECT_EQ(frame->fab->currentImage()->name(), "cm.add");
  int taps = 0;
  frame->fab->addTarget([&](uikit::UIControl&) { ++taps; }, uikit::UIControlEvents::TouchUpInside);
  // The tap fires the TouchUpInside target once.
  ASSERT_TRUE(driver.tap(frame->fab));
  EXPECT_EQ(taps, 1);
}

class MenuDelegate : public FABMenuDelegate {
 public:
  std::vector<std::string> calls;
  void fabMenuWillOpen(FABMenu&) override { calls.push_back("willOpen"); }
  void fabMenuWillClose(FABMenu&) override { calls.push_back("willClose"); }
};

TEST_F(MaterialTest, AFloatingMenuOpensAndClosesOnItsButtonAndShowsItemsOnlyWhenOpen) {
  auto controller = std::make_shared<FABMenuController>(std::make_shared<uikit::UIViewController>());
  uikit::Driver driver(controller);
  auto menu = controller->fabMenu();
  auto delegate = std::make_shared<MenuDelegate>();
  menu->delegate = delegate;
  menu->setFabButton(uikit::make<FABButton>(Icon::cm::add()));
  auto item = uikit::make<FABMenuItem>();
  item->setTitle("From contacts");
  int chosen = 0;
  // The item's action closes the menu itself, so the delegate sees willClose after the item is
  // chosen.
  item->fabButton()->addTarget([&](uikit::UIControl&) {
    ++chosen;
    menu->close();
  }, uikit::UIControlEvents::TouchUpInside);
  menu->setFabMenuItems({item});

  // While the menu is closed, the item cannot be tapped: the driver refuses with "not visible".
  EXPECT_EQ(driver.tap(item->fabButton()).refusal, "not visible");
  ASSERT_TRUE(driver.tap(menu->fabButton()));
  EXPECT_TRUE(menu->isOpened());
  ASSERT_TRUE(driver.tap(item->fabButton()));
  EXPECT_EQ(chosen, 1);
  EXPECT_FALSE(menu->isOpened());
  // One open and one close, each reported once to the delegate.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willOpen", "willClose"}));
}

TEST_F(MaterialTest, TrimmedRemovesWhiteSpaceAndLineBreaksAtBothEnds) {
  // Spaces, tabs, CR and LF go from both ends, while the inner space stays.
  EXPECT_EQ(trimmed(" \t\n a b \r\n"), "a b");
  // U+00A0 (C2 A0) and U+3000 (E3 80 80) count as white space too.
  EXPECT_EQ(trimmed("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break and ideographic spaces
  EXPECT_EQ(trimmed(" \n "), "");
  // é is not white space, and none of its two bytes are cut.
  EXPECT_EQ(trimmed("\xC3\xA9"), "\xC3\xA9");
}

TEST_F(MaterialTest, TabsShowTheSelectedChild) {
  auto log = std::make_shared<Log>();
  auto a = std::make_shared<LoggingController>("A", log);
  auto b = std::make_shared<LoggingController>("B", log);
  auto tabs = std::make_shared<TabsController>(std::vector<std::shared_ptr<uikit::UIViewController>>{a, b});
  uikit::Driver driver(tabs);
  // Every tab is loaded when the bar is built; only the selected one appears.
  EXPECT_EQ(*log, (Log{"A.viewDidLoad", "B.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));
  log->clear();
  ASSERT_TRUE(driver.tap(tabs->tabItem(1)));
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  // Both will calls come before both did calls: A leaves and B arrives around the switch.
  EXPECT_EQ(*log, (Log{"A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear", "B.viewDidAppear"}));
  EXPECT_EQ(driver.topViewController(), b);
}

// A tab container whose bar stands where `alignment` says, set before the kit prepares.
class AlignedTabs : public TabsController {
 public:
  // Keeps the alignment until prepare applies it.
  AlignedTabs(std::vector<std::shared_ptr<uikit::UIViewController>> tabs, TabBarAlignment alignment)
      : TabsController(std::move(tabs)), alignment_(alignment) {}
  void prepare() override {
    // Set before the base prepare, so the layout the base builds follows it.
    tabBarAlignment = alignment_;
    TabsController::prepare();
  }

 private:
  TabBarAlignment alignment_;
};

TEST_F(MaterialTest, TheTabBarComesBeforeTheContainerAtTheTopAndAfterItAtTheBottom) {
  for (const auto alignment : {TabBarAlignment::top, TabBarAlignment::bottom}) {
    const bool top = alignment == TabBarAlignment::top;
    SCOPED_TRACE(top ? "top" : "bottom");
    auto tabs = std::make_shared<AlignedTabs>(
        std::vector<std::shared_ptr<uikit::UIViewController>>{std::make_shared<uikit::UIViewController>()}, alignment);
    uikit::Driver driver(tabs);
    // The renderer draws the subviews in order, in a column.
    const auto& subviews = tabs->view()->subviews();
    const auto at = [&](const std::shared_ptr<uikit::UIView>& v) {
      return std::find(subviews.begin(), subviews.end(), v) - subviews.begin();
    };
    ASSERT_EQ(subviews.size(), 2u);
    // At the top, the bar's index is lower than the container's; at the bottom, higher.
    EXPECT_EQ(at(tabs->tabBar()) < at(tabs->container()), top);
    const double barY = tabs->tabBar()->frame.origin.y;
    const double containerY = tabs->container()->frame.origin.y;
    // The frames agree with the subview order.
    EXPECT_EQ(barY < containerY, top);
  }
}

TEST_F(MaterialTest, ABarWithoutCentreViewsKeepsTheRoomBetweenItsSidesAndOneWithThemKeepsItsViewsTogether) {
  // The renderer draws a bar's subviews side by side, in order: the space takes the room
  // left over, so the views after it stand at the right edge.
  const auto names = [](const Bar& bar) {
    std::vector<std::string> out;
    for (const auto& v : bar.subviews()) {
      auto label = std::dynamic_pointer_cast<uikit::UILabel>(v);
      // Labels each subview: "space" for a BarSpace, the label's text for a UILabel, "?"
      // otherwise.
      out.push_back(std::dynamic_pointer_cast<BarSpace>(v) ? "space" : label ? label->text : "?");
    }
    return out;
  };
  const auto view = [](const char* name) {
    auto v = uikit::make<uikit::UILabel>();
    v->text = name;
    return std::static_pointer_cast<uikit::UIView>(v);
  };
  const auto left = view("left");
  const auto centre = view("centre");
  const auto right = view("right");
  struct Case {
    std::vector<std::shared_ptr<uikit::UIView>> left, centre, right;
    std::vector<std::string> drawn;
  };
  // In these five rows, a space appears only with right views and no centre views. It pushes the
  // right views to the edge, and centre views take its place.
  for (const Case& c : {Case{{left}, {}, {right}, {"left", "space", "right"}},
                        Case{{}, {}, {right}, {"space", "right"}},
                        Case{{left}, {centre}, {right}, {"left", "centre", "right"}},
                        Case{{left}, {}, {}, {"left"}},
                        Case{{}, {centre}, {}, {"centre"}}}) {
    auto bar = uikit::make<Bar>();
    // Setting the centre first still draws it between the sides.
    bar->setCenterViews(c.centre);
    bar->setLeftViews(c.left);
    bar->setRightViews(c.right);
    EXPECT_EQ(names(*bar), c.drawn);
  }
  // Setting the sides again keeps one space.
  auto bar = uikit::make<Bar>();
  bar->setLeftViews({left});
  bar->setRightViews({right});
  // Setting the right views again keeps one space, not two.
  bar->setRightViews({right});
  EXPECT_EQ(names(*bar), (std::vector<std::string>{"left", "space", "right"}));
}

class TabsSpy : public TabsControllerDelegate {
 public:
  std::vector<uikit::UIViewController*> selected;
  // Stores the address of each controller passed in, to compare with b.get().
  void tabsControllerDidSelect(TabsController&, uikit::UIViewController& viewController) override {
    selected.push_back(&viewController);
  }
};

// A tab that titles its own tab item when it prepares.
class TitledTab : public TransitionController {
 public:
  using TransitionController::TransitionController;
  void prepare() override {
    TransitionController::prepare();
    // The tab titles its own item, and TabsController uses that same item for the tab.
    tabItem()->setTitle("Mine");
  }
};

TEST_F(MaterialTest, TabsTellTheirDelegateOfTheUsersSelectionsOnly) {
  auto log = std::make_shared<Log>();
  auto a = std::make_shared<TitledTab>(std::make_shared<LoggingController>("A", log));
  auto b = std::make_shared<LoggingController>("B", log);
  b->setTitle("Plain");
  auto tabs = std::make_shared<TabsController>(std::vector<std::shared_ptr<uikit::UIViewController>>{a, b});
  auto spy = std::make_shared<TabsSpy>();
  tabs->delegate = spy;
  uikit::Driver driver(tabs);
  EXPECT_EQ(tabs->tabItem(0), a->tabItem());
  EXPECT_EQ(tabs->tabItem(0)->currentTitle(), "Mine");
  // A plain controller's title becomes its tab title.
  EXPECT_EQ(tabs->tabItem(1)->currentTitle(), "Plain");
  ASSERT_TRUE(driver.tap(tabs->tabItem(1)));
  ASSERT_TRUE(driver.tap(tabs->tabItem(1)));  // already selected: no call
  tabs->select(0);                            // by code: no call
  ASSERT_TRUE(driver.tap(tabs->tabItem(1)));
  // Only the first and third taps changed the selection by the user, so b is reported twice.
  EXPECT_EQ(spy->selected, (std::vector<uikit::UIViewController*>{b.get(), b.get()}));
}

}  // namespace
}  // namespace material
