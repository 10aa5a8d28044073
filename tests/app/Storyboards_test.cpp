/*
 * Checks that the storyboards `Storyboards::registerAll` registers build the expected controllers
 * and segues. A fixture loads the main storyboard for every test, and its `make` helper turns a
 * scene into a typed controller, unwrapping a navigation controller when asked. Some tests compare
 * segue tables: each row gives a scene and a segue identifier, and the test checks the segue's
 * kind and destination. One test assembles a trip's tab screen through the shared
 * `TripScreenContainers`. The last test walks every registered scene and its children with
 * `collect`, and checks that each controller reports its own dynamic class.
 */
#include "app/Storyboards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>

#include "app/TripScreenWiring.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseListButtonController.h"
#include "screens/expenses/ExpensesTabsController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/reports/ReportsNavigationController.h"
#include "screens/reports/ReportsViewController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/AboutViewController.h"
#include "screens/trips/CommonMembersViewController.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/GroupDetailsController.h"
#include "screens/trips/GroupManagementController.h"
#include "screens/trips/PhotosToCameraRollSettingsViewController.h"
#include "screens/trips/SettingsTableViewController.h"
#include "screens/trips/SetCurrencyRateController.h"
#include "screens/trips/TripCurrenciesViewController.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

using Kind = uikit::UIStoryboardSegueKind;

// Every test starts with all storyboards registered and `main` loaded; `registerAll` has to run
// before `storyboardWithName`, and the ASSERT stops the test when the lookup gives nothing.
class StoryboardsTest : public ::testing::Test {
 protected:
  // Declared before `main`, so the environment is built before the storyboard is loaded and
  // destroyed after it (members are destroyed in reverse order).
  testsupport::ScopedTestEnvironment env;
  std::shared_ptr<uikit::UIStoryboard> main;

  void SetUp() override {
    Storyboards::registerAll();
    main = uikit::UIStoryboard::storyboardWithName(Storyboards::kMain);
    ASSERT_TRUE(main);
  }

  // The scene's controller, or the first child of the navigation controller it makes.
  template <class T>
  std::shared_ptr<T> make(const std::string& scene, bool inNavigation = false) {
    // Gives nullptr when the scene is not made or is of another type; with `inNavigation` the
    // scene must be a navigation controller, and its first child is taken as the root screen.
    auto made = main->instantiateViewControllerWithIdentifier(scene);
    if (!made) return nullptr;
    if (!inNavigation) return std::dynamic_pointer_cast<T>(made);
    auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(made);
    // The empty check keeps `front()` from being called on an empty vector.
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<T>(navigation->viewControllers().front());
  }
};

TEST_F(StoryboardsTest, TheTripEditorsScenesMakeTheirScreens) {
  EXPECT_TRUE(make<TripDetailsViewController>(TripDetailsService::kSceneIdentifier, true));
  // The same scene must also cast to `TripDetailsEditing`, so the editor's controller derives from
  // both types.
  EXPECT_TRUE(make<TripDetailsEditing>(TripDetailsService::kSceneIdentifier, true));
  EXPECT_TRUE(make<CurrenciesViewController>("Currencies"));
  EXPECT_TRUE(make<TripFilteredCurrenciesViewController>("TripFilteredCurrencies"));
  EXPECT_TRUE(make<TripCurrenciesViewController>("TripCurrenciesNavigationController", true));
  EXPECT_TRUE(make<SetCurrencyRateController>("SetCurrencyRate"));
  // `SetCurrencyRate` is made both bare and wrapped in navigation, matching the push from
  // TripCurrencies and the modal from TripDetails in the next test.
  EXPECT_TRUE(make<SetCurrencyRateController>("SetCurrencyRateNavigationController", true));
}

TEST_F(StoryboardsTest, TheTripEditorsSeguesLeadWhereTheScreensExpect) {
  struct Segue {
    const char* source;
    const char* identifier;
    Kind kind;
    const char* destination;
  };
  // In this table every Push leads to a bare scene and every Modal to a navigation-controller
  // scene.
  for (const Segue& s : {
           Segue{"TripDetails", "setDefaultCurrency", Kind::Push, "Currencies"},
           Segue{"TripDetails", "viewCurrencies", Kind::Modal, "TripCurrenciesNavigationController"},
           Segue{"TripDetails", "setRate", Kind::Modal, "SetCurrencyRateNavigationController"},
           Segue{"TripCurrencies", "addCurrency", Kind::Push, "Currencies"},
           Segue{"TripCurrencies", "setRate", Kind::Push, "SetCurrencyRate"},
       }) {
    // Labels any failure with its row; an ASSERT inside the loop ends the test at the first
    // missing segue.
    SCOPED_TRACE(std::string(s.source) + " " + s.identifier);
    auto found = main->segue(s.source, s.identifier);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, s.kind);
    EXPECT_EQ(found->destinationScene, s.destination);
  }
  // The editor's root scene is the one its navigation scene wraps.
  auto editor = make<TripDetailsViewController>(TripDetailsService::kSceneIdentifier, true);
  ASSERT_TRUE(editor);
  // The wrapped root reports "TripDetails", the source scene used in the table above.
  EXPECT_EQ(editor->sceneIdentifier(), "TripDetails");
}

TEST_F(StoryboardsTest, SettingsAndTheMembersScreensLeadWhereTheScreensExpect) {
  EXPECT_TRUE(make<SettingsTableViewController>("Settings"));
  EXPECT_TRUE(make<PhotosToCameraRollSettingsViewController>("PhotosToCameraRollSetting"));
  EXPECT_TRUE(make<AboutViewController>("About"));
  // The members screens live in a storyboard of their own, looked up by name just as Main is.
  auto members = uikit::UIStoryboard::storyboardWithName("TripMembers");
  ASSERT_TRUE(members);
  EXPECT_TRUE(std::dynamic_pointer_cast<CommonMembersViewController>(
      members->instantiateViewControllerWithIdentifier("CommonMembers")));
  EXPECT_TRUE(std::dynamic_pointer_cast<GroupManagementController>(
      members->instantiateViewControllerWithIdentifier("GroupManagement")));
  auto groupEditor = std::dynamic_pointer_cast<uikit::UINavigationController>(
      members->instantiateViewControllerWithIdentifier("GroupDetailsNavigationController"));
  ASSERT_TRUE(groupEditor);
  EXPECT_TRUE(std::dynamic_pointer_cast<GroupDetailsController>(groupEditor->viewControllers().front()));

  struct Segue {
    const char* storyboard;
    const char* source;
    const char* identifier;
    Kind kind;
    const char* destinationStoryboard;
    const char* destination;
  };
  // Each row names its own storyboard; only Settings' "members" segue has a destination storyboard
  // (TripMembers), and every other row expects the segue's destination storyboard to be empty.
  for (const Segue& s : {
           Segue{"MainStoryboard", "Settings", "setDefaultCurrency", Kind::Push, "", "Currencies"},
           Segue{"MainStoryboard", "Settings", "setPhotosToCameraRollSetting", Kind::Push, "", "PhotosToCameraRollSetting"},
           Segue{"MainStoryboard", "Settings", "about", Kind::Push, "", "About"},
           Segue{"MainStoryboard", "Settings", "members", Kind::Push, "TripMembers", "CommonMembers"},
           Segue{"TripMembers", "GroupSelect", "manageGroups", Kind::Push, "", "GroupManagement"},
           Segue{"TripMembers", "GroupManagement", "addGroup", Kind::Modal, "", "GroupDetailsNavigationController"},
           Segue{"TripMembers", "GroupManagement", "editGroup", Kind::Modal, "", "GroupDetailsNavigationController"},
           Segue{"TripMembers", "CommonMembers", "addMember", Kind::Modal, "", "MemberDetailsNavigationController"},
           Segue{"TripMembers", "CommonMembers", "editMember", Kind::Modal, "", "MemberDetailsNavigationController"},
       }) {
    SCOPED_TRACE(std::string(s.source) + " " + s.identifier);
    // Looks each row up in its own storyboard, not in `main`.
    auto found = uikit::UIStoryboard::storyboardWithName(s.storyboard)->segue(s.source, s.identifier);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, s.kind);
    EXPECT_EQ(found->destinationStoryboard, s.destinationStoryboard);
    EXPECT_EQ(found->destinationScene, s.destination);
  }
}

}  // namespace
}  // namespace tallify

namespace tallify {
namespace {

// Makes the list from Main and the report from the Report storyboard, then lets the shared
// containers wrap each in its tab and put them in the tabs controller.
TEST_F(StoryboardsTest, ATripsScreenIsMadeOfTheExpenseAndReportScreens) {
  auto list = make<ExpensesViewController>(Storyboards::kExpensesListScene);
  ASSERT_TRUE(list);
  auto reportBoard = uikit::UIStoryboard::storyboardWithName(Storyboards::kReport);
  ASSERT_TRUE(reportBoard);
  auto report = std::dynamic_pointer_cast<ReportsViewController>(
      reportBoard->instantiateViewControllerWithIdentifier(Storyboards::kReportScene));
  ASSERT_TRUE(report);
  auto containers = TripScreenContainers::shared();
  // The shared containers must be a `TripScreenWiring`, the type whose wrappers are checked below.
  ASSERT_TRUE(std::dynamic_pointer_cast<TripScreenWiring>(containers));
  auto reportTab = containers->makeReportsNavigationController(report);
  auto expenseTab = containers->makeExpenseListButtonController(list, {});
  // The expense tab comes first, so the tabs controller starts on it and `selectedIndex` is 0.
  auto tabs = containers->makeExpensesTabsController({expenseTab, reportTab}, {}, {});
  EXPECT_TRUE(std::dynamic_pointer_cast<ReportsNavigationController>(reportTab));
  EXPECT_TRUE(std::dynamic_pointer_cast<ExpenseListButtonController>(expenseTab));
  auto tabsController = std::dynamic_pointer_cast<ExpensesTabsController>(tabs);
  ASSERT_TRUE(tabsController);
  EXPECT_EQ(tabsController->selectedIndex(), 0u);

  // The list's segue to the report pushes it.
  auto calculations = main->segue(Storyboards::kExpensesListScene, ExpensesViewController::kSegueCalculations);
  ASSERT_TRUE(calculations);
  EXPECT_EQ(calculations->kind, Kind::Push);
  EXPECT_EQ(calculations->destinationStoryboard, Storyboards::kReport);
  // The segue names the Report storyboard, so `instantiateDestination` has to make its scene
  // there, not in Main.
  EXPECT_TRUE(std::dynamic_pointer_cast<ReportsViewController>(main->instantiateDestination(*calculations)));
  TripScreenContainers::install(nullptr);
}

// The list's add and edit segues open the expense editor in its navigation controller.
TEST_F(StoryboardsTest, TheExpenseListOpensTheEditor) {
  // Both identifiers must give a modal segue whose destination is a navigation controller with the
  // expense editor as its root.
  for (const char* id : {ExpensesViewController::kSegueAddExpense, ExpensesViewController::kSegueEditExpense}) {
    SCOPED_TRACE(id);
    auto segue = main->segue(Storyboards::kExpensesListScene, id);
    ASSERT_TRUE(segue);
    EXPECT_EQ(segue->kind, Kind::Modal);
    auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(main->instantiateDestination(*segue));
    ASSERT_TRUE(navigation);
    ASSERT_FALSE(navigation->viewControllers().empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<ExpenseDetailsController>(navigation->viewControllers().front()));
  }
}

}  // namespace
}  // namespace tallify

namespace tallify {
namespace {

// Every controller below `controller` (itself, its children, what they present), once.
void collect(const std::shared_ptr<uikit::UIViewController>& controller,
             std::vector<std::shared_ptr<uikit::UIViewController>>& found) {
  // `std::find` compares the pointers themselves, so a controller reached twice is recorded and
  // walked only once, and a cycle cannot recurse forever.
  if (!controller || std::find(found.begin(), found.end(), controller) != found.end()) return;
  found.push_back(controller);
  // Children made in code come with the view. A screen that needs its data before it can
  // load (the expense list needs a trip) refuses with an exception; its own class is still
  // checked, and its children are checked where a flow test makes them.
  try {
    (void)controller->view();
  } catch (const std::exception&) {
    return;
  }
  // Children are read only after `view()` has loaded, because children made in code exist only
  // from then on.
  for (const auto& child : controller->childViewControllers()) collect(child, found);
}

// A class without its own name would report its base's: screen reporting would name the
// wrong screen.
TEST_F(StoryboardsTest, EveryControllerOfEveryStoryboardNamesItsOwnClass) {
  std::vector<std::shared_ptr<uikit::UIViewController>> controllers;
  // Pairs of (storyboard, scene) across all registered storyboards; more than 20 shows the
  // registration actually ran.
  auto scenes = uikit::UIStoryboard::registeredScenes();
  ASSERT_GT(scenes.size(), 20u);
  for (const auto& [storyboard, scene] : scenes) {
    auto made = uikit::UIStoryboard::storyboardWithName(storyboard)->instantiateViewControllerWithIdentifier(scene);
    ASSERT_TRUE(made) << storyboard << " " << scene;
    collect(made, controllers);
  }
  for (const auto& controller : controllers) {
    const std::string name = controller->className();
    // `typeid` of the dereferenced object gives its dynamic type; a subclass that does not
    // override `classType` answers with its base's type and fails here.
    EXPECT_TRUE(controller->classType() == typeid(*controller)) << name << " answers for a base class";
    if (controller->isClassFromMainBundle()) {
      // `rfind(prefix, 0) == 0` tests whether the name starts with the prefix: classes from the
      // main bundle must be named "Tallify." followed by the class.
      EXPECT_EQ(name.rfind("Tallify.", 0), 0u) << name;
    }
  }
}

}  // namespace
}  // namespace tallify
