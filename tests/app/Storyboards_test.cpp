#include "app/Storyboards.h"

#include <gtest/gtest.h>

#include "app/TripScreenWiring.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/expenses/ExpenseListButtonController.h"
#include "screens/expenses/ExpensesTabsController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/reports/ReportsNavigationController.h"
#include "screens/reports/ReportsViewController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/SetCurrencyRateController.h"
#include "screens/trips/TripCurrenciesViewController.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

using Kind = uikit::UIStoryboardSegueKind;

class StoryboardsTest : public ::testing::Test {
 protected:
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
    auto made = main->instantiateViewControllerWithIdentifier(scene);
    if (!made) return nullptr;
    if (!inNavigation) return std::dynamic_pointer_cast<T>(made);
    auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(made);
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<T>(navigation->viewControllers().front());
  }
};

TEST_F(StoryboardsTest, TheTripEditorsScenesMakeTheirScreens) {
  EXPECT_TRUE(make<TripDetailsViewController>(TripDetailsService::kSceneIdentifier, true));
  EXPECT_TRUE(make<TripDetailsEditing>(TripDetailsService::kSceneIdentifier, true));
  EXPECT_TRUE(make<CurrenciesViewController>("Currencies"));
  EXPECT_TRUE(make<TripFilteredCurrenciesViewController>("TripFilteredCurrencies"));
  EXPECT_TRUE(make<TripCurrenciesViewController>("TripCurrenciesNavigationController", true));
  EXPECT_TRUE(make<SetCurrencyRateController>("SetCurrencyRate"));
  EXPECT_TRUE(make<SetCurrencyRateController>("SetCurrencyRateNavigationController", true));
}

TEST_F(StoryboardsTest, TheTripEditorsSeguesLeadWhereTheScreensExpect) {
  struct Segue {
    const char* source;
    const char* identifier;
    Kind kind;
    const char* destination;
  };
  for (const Segue& s : {
           Segue{"TripDetails", "setDefaultCurrency", Kind::Push, "Currencies"},
           Segue{"TripDetails", "viewCurrencies", Kind::Modal, "TripCurrenciesNavigationController"},
           Segue{"TripDetails", "setRate", Kind::Modal, "SetCurrencyRateNavigationController"},
           Segue{"TripCurrencies", "addCurrency", Kind::Push, "Currencies"},
           Segue{"TripCurrencies", "setRate", Kind::Push, "SetCurrencyRate"},
       }) {
    SCOPED_TRACE(std::string(s.source) + " " + s.identifier);
    auto found = main->segue(s.source, s.identifier);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, s.kind);
    EXPECT_EQ(found->destinationScene, s.destination);
  }
  // The editor's root scene is the one its navigation scene wraps.
  auto editor = make<TripDetailsViewController>(TripDetailsService::kSceneIdentifier, true);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->sceneIdentifier(), "TripDetails");
}

}  // namespace
}  // namespace tallify

namespace tallify {
namespace {

TEST_F(StoryboardsTest, ATripsScreenIsMadeOfTheExpenseAndReportScreens) {
  auto list = make<ExpensesViewController>(Storyboards::kExpensesListScene);
  ASSERT_TRUE(list);
  auto reportBoard = uikit::UIStoryboard::storyboardWithName(Storyboards::kReport);
  ASSERT_TRUE(reportBoard);
  auto report = std::dynamic_pointer_cast<ReportsViewController>(
      reportBoard->instantiateViewControllerWithIdentifier(Storyboards::kReportScene));
  ASSERT_TRUE(report);
  auto containers = TripScreenContainers::shared();
  ASSERT_TRUE(std::dynamic_pointer_cast<TripScreenWiring>(containers));
  auto reportTab = containers->makeReportsNavigationController(report);
  auto expenseTab = containers->makeExpenseListButtonController(list, {});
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
  EXPECT_TRUE(std::dynamic_pointer_cast<ReportsViewController>(
      main->instantiateViewControllerWithIdentifier(calculations->destinationScene)));
  TripScreenContainers::install(nullptr);
}

}  // namespace
}  // namespace tallify
