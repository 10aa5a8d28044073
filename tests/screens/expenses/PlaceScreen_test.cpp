// The place screen opened from the editor's place row: the pin's callout, the region
// around it, the coordinates and the map address; without a stored place, a line that says so.
#include "screens/expenses/ExpenseLocationOnMapViewController.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"

namespace tallify::testing {
namespace {

// Fixture that extends the editor tests so that selecting the place row can push a map screen:
// SetUp registers the map scene and the segue that reaches it before any test body runs.
class PlaceScreenTest : public ExpenseEditorTest {
 protected:
  void SetUp() override {
    ExpenseEditorTest::SetUp();
    // A fatal failure in the base SetUp stops here, and gtest then skips the test body, so
    // registration never runs against a half-built editor.
    if (HasFatalFailure()) return;
    uikit::UIStoryboard::registerScene("Expense", "ExpenseLocation",
                                       [] { return std::make_shared<ExpenseLocationOnMapViewController>(); });
    // kSegueViewLocation from the ExpenseDetails scene becomes a push onto the ExpenseLocation
    // scene, whose factory above builds the controller that openPlace casts to.
    uikit::UIStoryboard::registerSegue("Expense", "ExpenseDetails", ExpenseDetailsController::kSegueViewLocation,
                                       uikit::UIStoryboardSegueKind::Push, "ExpenseLocation");
  }
  // Opens the editor for `e`, selects row 2 of the extra section and returns the pushed map
  // screen; it yields nullptr when the row cannot be selected or the top controller is not a map
  // screen.
  std::shared_ptr<ExpenseLocationOnMapViewController> openPlace(Expense* e) {
    open(e);
    if (!driver->selectRow(table(), uikit::IndexPath(ExpenseDetailsController::kExtraSection, 2))) return nullptr;
    // The push completes only after the run loop drains, so reading the top controller earlier
    // would still find the editor.
    driver->runUntilIdle();
    return std::dynamic_pointer_cast<ExpenseLocationOnMapViewController>(driver->topViewController());
  }
};

TEST_F(PlaceScreenTest, ThePinOfAnExpenseShowsItsNameDayAndCoordinates) {
  Expense* e = savedExpense("Lunch");
  e->setLocation(Location{48.8566, 2.3522, 0, 5, -1, at(9)});
  // The place is saved first, so the screen shows a stored place rather than an unsaved edit.
  ASSERT_TRUE(services->services()->trySaveContext());
  auto map = openPlace(e);
  ASSERT_TRUE(map);
  ASSERT_TRUE(map->addAnnotation);
  EXPECT_EQ(map->addAnnotation->title(), "Lunch");
  EXPECT_EQ(map->addAnnotation->subtitle(), e->expensDateTimeTrimmed().value_or("?"));
  // Guards the comparison above: if both the subtitle and the trimmed date were empty, the
  // equality would pass without showing a date.
  EXPECT_FALSE(map->addAnnotation->subtitle().empty());
  EXPECT_EQ(map->regionSpan, 0.05);
  EXPECT_EQ(map->regionLatitude, 48.8566);
  // Each coordinate goes through coordinateText and the two are joined by ", "; with four places
  // nothing is cut from 48.8566.
  EXPECT_EQ(map->coordinatesLabel->text, "48.8566, 2.3522");
  EXPECT_FALSE(map->noPlaceLabel);
  ASSERT_TRUE(driver->tap(map->openMapButton));
  EXPECT_EQ(driver->openedURLs(),
            std::vector<std::string>{"https://www.openstreetmap.org/?mlat=48.8566&mlon=2.3522#map=13/48.8566/2.3522"});
}

// With no place, the screen drops the pin and the map button, leaves the coordinates blank and
// adds the no-place label (a localization key here) directly to its own view.
TEST_F(PlaceScreenTest, NoPinWithoutAPlace) {
  auto map = openPlace(savedExpense("Lunch"));
  ASSERT_TRUE(map);
  EXPECT_FALSE(map->addAnnotation);
  EXPECT_FALSE(map->openMapButton);
  EXPECT_EQ(map->coordinatesLabel->text, "");
  ASSERT_TRUE(map->noPlaceLabel);
  EXPECT_EQ(map->noPlaceLabel->text, "EXPENSES_PLACE_NONE");
  EXPECT_EQ(map->noPlaceLabel->superview(), map->view().get());
  // A null expense gives an annotation with an empty title.
  EXPECT_EQ(makeExpenseAnnotation(nullptr).title(), "");
}

// Degrees are rounded to four places and trailing zeros are dropped: 46.49834 gives 46.4983,
// 11.35476 rounds up to 11.3548, 2.35 stays 2.35, and -0.00001 rounds to "0" with no minus sign.
TEST(CoordinateTextTest, FourPlacesWithoutTrailingZeros) {
  const std::pair<double, const char*> cases[] = {
      {46.49834, "46.4983"}, {11.35476, "11.3548"}, {2.35, "2.35"}, {48.8566, "48.8566"}, {-33.86882, "-33.8688"},
      {0, "0"}, {-0.00001, "0"}, {180, "180"}, {-12.5, "-12.5"}};
  // The streamed degrees name the failing case in the message.
  for (const auto& [degrees, text] : cases) EXPECT_EQ(coordinateText(degrees), text) << degrees;
}

}  // namespace
}  // namespace tallify::testing
