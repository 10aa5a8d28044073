/*
 * Gives the trip members screen tests one fixture and one way in. SetUp registers the members
 * storyboard scenes and segues, replaces the string table and builds a driver over a plain home
 * screen. open() presents the members screen for a trip, and optionally an expense, through
 * showTripMembers, then finds the screen and its floating menu under that presentation. rows(),
 * table() and top<T>() then read the result. Call them only after open() has succeeded, since they
 * use the screen it stores.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "model/Member.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/material/NavigationController.h"
#include "platform/uikit/UIKit.h"
#include "screens/trips/CommonMembersViewController.h"
#include "screens/trips/GroupDetailsController.h"
#include "screens/trips/GroupManagementController.h"
#include "screens/trips/GroupSelectController.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/SelectMembersViewController.h"
#include "screens/trips/TripMembersDisplayService.h"
#include "screens/trips/TripMembersFABMenuController.h"
#include "screens/trips/TripMemberCell.h"
#include "screens/trips/TripMembersViewController.h"
#include "tests/screens/trips/ScreensTestSupport.h"

namespace tallify::testing {

// The members screens' scenes and segues as the application registers them.
inline void registerTripMembersScenes() {
  using uikit::UIStoryboard;
  using Kind = uikit::UIStoryboardSegueKind;
  // Every scene and segue below lives in this one storyboard, so each segue target names a scene
  // registered here.
  const char* tm = "TripMembers";
  // Wraps a scene's root in a NavigationController, so a modal segue to a navigation scene opens a
  // stack with the editor at its root.
  auto around = [](std::shared_ptr<uikit::UIViewController> root) -> std::shared_ptr<uikit::UIViewController> {
    return std::make_shared<material::NavigationController>(std::move(root));
  };
  UIStoryboard::registerScene(tm, "TripMembers", [] { return std::make_shared<TripMembersViewController>(); });
  UIStoryboard::registerScene(tm, "MemberDetails", [] { return std::make_shared<MemberDetailsController>(); });
  UIStoryboard::registerNavigationScene(tm, "MemberDetailsNavigationController", "MemberDetails", around);
  UIStoryboard::registerScene(tm, "SelectTripMembers", [] { return std::make_shared<SelectMembersViewController>(); });
  UIStoryboard::registerScene(tm, "GroupSelect", [] { return std::make_shared<GroupSelectController>(); });
  // The modal target is the navigation scene, not MemberDetails itself, so the editor sits in a
  // stack and its selectGroup push has somewhere to go.
  UIStoryboard::registerSegue(tm, "TripMembers", "editMember", Kind::Modal, "MemberDetailsNavigationController");
  UIStoryboard::registerSegue(tm, "MemberDetails", "selectGroup", Kind::Push, "GroupSelect");
  UIStoryboard::registerScene(tm, "GroupManagement", [] { return std::make_shared<GroupManagementController>(); });
  UIStoryboard::registerScene(tm, "GroupDetails", [] { return std::make_shared<GroupDetailsController>(); });
  UIStoryboard::registerNavigationScene(tm, "GroupDetailsNavigationController", "GroupDetails", around);
  UIStoryboard::registerSegue(tm, "GroupSelect", "manageGroups", Kind::Push, "GroupManagement");
  UIStoryboard::registerSegue(tm, "GroupManagement", "addGroup", Kind::Modal, "GroupDetailsNavigationController");
  UIStoryboard::registerSegue(tm, "GroupManagement", "editGroup", Kind::Modal, "GroupDetailsNavigationController");
  UIStoryboard::registerScene(tm, "CommonMembers", [] { return std::make_shared<CommonMembersViewController>(); });
  UIStoryboard::registerSegue(tm, "CommonMembers", "addMember", Kind::Modal, "MemberDetailsNavigationController");
  UIStoryboard::registerSegue(tm, "CommonMembers", "editMember", Kind::Modal, "MemberDetailsNavigationController");
}

// The trip members screen over a store, opened on a trip through showTripMembers from a
// plain screen and driven with uikit::Driver. Formats of the string table fill their
// argument in ("MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE" = "one: %@", "..._MULTIPLE" =
// "many: %@").
class TripMembersTest : public StoreScreensTest {
 protected:
  std::shared_ptr<uikit::UIViewController> home = std::make_shared<uikit::UIViewController>();
  std::unique_ptr<uikit::Driver> driver;
  std::shared_ptr<TripMembersViewController> screen;
  std::shared_ptr<TripMembersFABMenuController> menu;

  // Keys left out of this table show as the key itself, which is why the tests expect texts such
  // as "COMMON_OK" and "MEMBERS_GROUP_NONE_TITLE".
  void SetUp() override {
    StoreScreensTest::SetUp();
    env.setStringTable(std::make_shared<foundation::StringTable>(std::map<std::string, std::string, std::less<>>{
        {"MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE", "one: %@"},
        {"MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE_MULTIPLE", "many: %@"},
        {"MEMBERS_INFO_LABEL", "%d members"},
        {"MEMBERS_NOT_DELETED", "not deleted: %@"},
        {"MEMBERS_GROUP_NOT_DELETED", "group not deleted: %@"},
        {"COMMON_CHANGE_NOT_MADE", "%@; failed"},
        {"COMMON_SAVE_FAILED", "kept; failed"}}));
    registerTripMembersScenes();
    // The driver is built over home, so everything presented from home is what it lays out, taps
    // and reports as top.
    driver = std::make_unique<uikit::Driver>(home);
  }

  // Layout must run before the search, or the presented stack may not hold its controllers yet.
  // The two ASSERT_TRUEs only leave this function, so a caller that goes on after a failure meets
  // a null screen.
  void open(Trip* trip, Expense* expense = nullptr) {
    TripMembersDisplayService::showTripMembers(*home, trip, expense, context);
    driver->layout();
    screen = uikit::findController<TripMembersViewController>(home->presentedViewController());
    menu = uikit::findController<TripMembersFABMenuController>(home->presentedViewController());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(menu);
    screen->tableView()->layoutIfNeeded();
  }

  std::shared_ptr<uikit::UITableView> table() { return screen->tableView(); }

  // The names on the rows, section by section ("|" between sections).
  std::string rows() {
    // Asks the screen's data source for each index path rather than reading visible cells. A row
    // shows the name, then a space and the weight when the weight label is not empty, or "?" when
    // the cell is no TripMemberCell. For example, three sections give "Carla 1|Bert 2|Anna 1,5",
    // and no sections give "".
    std::string out;
    auto t = table();
    for (size_t s = 0; s < t->numberOfSections(); ++s) {
      if (s) out += "|";
      for (size_t r = 0; r < t->numberOfRowsInSection(s); ++r) {
        auto cell = std::dynamic_pointer_cast<TripMemberCell>(screen->cellForRowAtIndexPath(*t, uikit::IndexPath(s, r)));
        if (r) out += ",";
        out += cell ? cell->memberNameLabel->text + (cell->weightLabel->text.empty() ? "" : " " + cell->weightLabel->text)
                    : "?";
      }
    }
    return out;
  }

  static std::string text(const std::optional<foundation::Decimal>& d) { return d ? d->canonicalText() : "<none>"; }

  // The visible screen as T, or nullptr.
  template <class T>
  std::shared_ptr<T> top() {
    return std::dynamic_pointer_cast<T>(driver->topViewController());
  }
};

}  // namespace tallify::testing
