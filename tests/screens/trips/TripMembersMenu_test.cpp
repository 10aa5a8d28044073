/*
 * Tests the members FAB menu that frames TripMembersViewController: the order and titles of its
 * items, that tapping any item closes the menu before its action, the titles it is given, and Done
 * when the menu is pushed. ReloadCounter counts the menu's reloadData calls through
 * ReloadDataEventsDelegate, ignoring the argument.
 */
#include <gtest/gtest.h>

#include "screens/trips/ReloadDataEventsDelegate.h"
#include "tests/screens/trips/TripMembersTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

// Counts the menu's reloadData calls.
class ReloadCounter : public ReloadDataEventsDelegate {
 public:
  int reloads = 0;
  void reloadData(const std::any&) override { ++reloads; }
};

TEST_F(TripMembersTest, TheMenusItemsComeInOrderAndEachClosesTheMenuFirst) {
  Trip* trip = makeTrip("Oslo", at(9));
  open(trip);
  std::vector<std::string> titles;
  for (const auto& item : menu->fabMenu()->fabMenuItems()) titles.push_back(item->title());
  EXPECT_EQ(titles, (std::vector<std::string>{"MEMBERS_FAB_MENU_SELECT_FROM_CONTACTS",
                                              "MEMBERS_FAB_MENU_SELECT_FROM_OTHER_EVENTS", "MEMBERS_FAB_MENU"}));
  EXPECT_EQ(menu->navigationItem()->titleLabel()->text, "MEMBERS_FAB_MENU_TITLE");
  EXPECT_EQ(menu->navigationItem()->detailLabel()->text, "MEMBERS_FAB_MENU_SUBTITLE");
  ASSERT_EQ(menu->navigationItem()->rightViews.size(), 1u);
  EXPECT_EQ(menu->navigationItem()->rightViews.front(), menu->doneButton);
  EXPECT_TRUE(menu->navigationItem()->leftViews.empty());

  struct Action {
    std::shared_ptr<material::FABMenuItem> item;
    const char* what;
  };
  // For each item, the menu is opened and the item tapped, then the menu must be closed. Each
  // action either presents or pushes a screen, which is undone, and runUntilIdle lets pending work
  // finish before the next item.
  for (const Action& a : {Action{menu->selectFromContactsMenuItem, "contacts"},
                          Action{menu->selectMembersMenuButton, "other trips"},
                          Action{menu->addNewMenuButton, "new member"}}) {
    SCOPED_TRACE(a.what);
    menu->fabMenu()->open();
    ASSERT_TRUE(menu->fabMenu()->isOpened());
    ASSERT_TRUE(driver->tap(a.item->fabButton()));
    EXPECT_FALSE(menu->fabMenu()->isOpened());
    if (menu->presentedViewController()) {
      menu->dismissViewControllerAnimated(false);
    } else {
      ASSERT_TRUE(driver->back());
    }
    driver->runUntilIdle();
  }
}

TEST_F(TripMembersTest, TheMenuTakesTheTitlesItIsGiven) {
  auto list = std::make_shared<TripMembersViewController>();
  auto given = std::make_shared<TripMembersFABMenuController>(list);
  // Set before view() loads the view, which fills the navigation item from them.
  given->viewTitle = "Participants";
  given->viewSubtitle = "Who shares";
  (void)given->view();
  EXPECT_EQ(given->navigationItem()->titleLabel()->text, "Participants");
  EXPECT_EQ(given->navigationItem()->detailLabel()->text, "Who shares");
}

// The menu pushed over a screen of its own navigation controller (as the expense editor's
// participants push it): Done pops back to that screen and leaves the presentation that
// holds both.
TEST_F(TripMembersTest, DoneOfAPushedMenuPopsItAndKeepsThePresentationUnderIt) {
  Trip* trip = makeTrip("Oslo", at(9));
  testsupport::TripBuilder(*context, trip).member("Anna");
  auto standIn = std::make_shared<uikit::UIViewController>();
  auto navigation = std::make_shared<material::NavigationController>(standIn);
  home->presentViewController(navigation, false);

  auto list = std::make_shared<TripMembersViewController>();
  list->trip = std::static_pointer_cast<Trip>(trip->shared_from_this());
  list->managedObjectContext = context;
  auto pushed = std::make_shared<TripMembersFABMenuController>(list);
  auto counter = std::make_shared<ReloadCounter>();
  pushed->delegate = counter;
  navigation->pushViewController(pushed, false);
  driver->layout();
  // The top screen is the list the menu frames, not the menu itself.
  ASSERT_EQ(driver->topViewController(), list);

  // Done returns the navigation controller to standIn, keeps home's presentation, and reloads the
  // delegate exactly once.
  ASSERT_TRUE(driver->tap(pushed->doneButton));
  driver->runUntilIdle();
  EXPECT_EQ(home->presentedViewController(), navigation);
  EXPECT_EQ(navigation->topViewController(), standIn);
  EXPECT_EQ(counter->reloads, 1);
}

}  // namespace
}  // namespace tallify::testing
