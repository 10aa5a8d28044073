#include "screens/trips/TripListViewController.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/material/Color.h"
#include "platform/material/NavigationBar.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripTableViewCell.h"
#include "tests/screens/trips/ScreensTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

// Stands in for the trip editor: remembers what its opener handed it.
class FakeTripEditor : public uikit::UIViewController, public TripDetailsEditing {
 public:
  Trip* trip = nullptr;
  std::weak_ptr<TripDetailsViewControllerDelegate> delegate;
  void setTrip(Trip* t) override { trip = t; }
  void setDelegate(std::weak_ptr<TripDetailsViewControllerDelegate> d) override { delegate = std::move(d); }
};

// The trip list in its frame, made from the storyboard as the application makes it.
class TripListTest : public ScreensTest {
 protected:
  std::shared_ptr<TripListViewController> list;
  std::shared_ptr<TripListFabMenuController> frame;
  std::shared_ptr<TripListRootController> root;
  std::unique_ptr<uikit::Driver> driver;

  void SetUp() override {
    ScreensTest::SetUp();
    using uikit::UIStoryboard;
    UIStoryboard::registerScene("MainStoryboard", "TripListController", [] { return std::make_shared<TripListViewController>(); });
    UIStoryboard::registerScene("MainStoryboard", "Settings", [] { return std::make_shared<uikit::UIViewController>(); });
    UIStoryboard::registerSegue("MainStoryboard", "TripListController", "settings", uikit::UIStoryboardSegueKind::Push,
                                "Settings");
    UIStoryboard::registerScene("MainStoryboard", "TripEditor", [] { return std::make_shared<FakeTripEditor>(); });
    UIStoryboard::registerNavigationScene("MainStoryboard", "TripDetailsNavigationController", "TripEditor");
  }

  // Shows the list over the context (or without one), the trips made so far reported.
  void open(bool withContext = true) {
    context->processPendingChanges();
    auto scene = uikit::UIStoryboard::storyboardWithName("MainStoryboard")->instantiateViewControllerWithIdentifier("TripListController");
    list = std::static_pointer_cast<TripListViewController>(scene);
    if (withContext) list->managedObjectContext = context;
    frame = std::make_shared<TripListFabMenuController>(list);
    root = std::make_shared<TripListRootController>(frame);
    driver = std::make_unique<uikit::Driver>(root);
  }

  std::shared_ptr<uikit::UITableView> table() { return list->tableView(); }
  size_t fetched() { return list->fetchedResultsController()->fetchedObjects().size(); }
  std::shared_ptr<TripTableViewCell> card(size_t row) {
    return std::dynamic_pointer_cast<TripTableViewCell>(table()->cellForRowAtIndexPath(IndexPath(0, row)));
  }
  std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    for (const auto& path : table()->indexPathsForVisibleRows()) names.push_back(card(path.row)->toolbar->title());
    return names;
  }
  // A trip the list does not show yet: suspended, it ignores the report.
  void makeTableStale() {
    table()->reloadData();
    driver->selectRow(table(), IndexPath(0, 0));
    ASSERT_TRUE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    makeTrip("Unseen", at(12));
    endEvent();
    ASSERT_EQ(table()->numberOfRowsInSection(0) + 1, fetched());
  }
};

TEST_F(TripListTest, ListsTripsMostRecentlyChangedFirstAndFollowsChanges) {
  Trip* alps = makeTrip("Alps", at(10));
  makeTrip("Bern", at(11));
  makeTrip("Chur", at(9));
  open();
  const auto& request = list->fetchedResultsController()->fetchRequest();
  EXPECT_EQ(request.entityName(), "Trip");
  ASSERT_EQ(request.sortDescriptors().size(), 1u);
  EXPECT_EQ(request.sortDescriptors()[0].key(), "modificationDate");
  EXPECT_FALSE(request.sortDescriptors()[0].ascending());
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Bern", "Alps", "Chur"}));

  // A change made during an event reaches the list at the event's end.
  alps->setModificationDate(at(12));
  endEvent();
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alps", "Bern", "Chur"}));
  EXPECT_FALSE(list->canEditRowAtIndexPath(*table(), IndexPath(0, 0)));
  EXPECT_FALSE(list->canMoveRowAtIndexPath(*table(), IndexPath(0, 0)));
}

TEST_F(TripListTest, TheEmptyCardFillsTheTableUntilTheFirstTrip) {
  open();
  auto background = table()->backgroundView();
  ASSERT_TRUE(background);
  ASSERT_EQ(list->emptyCard->superview(), background.get());
  const auto& placed = list->emptyCard->constraints;
  EXPECT_EQ(placed.left, 20);
  EXPECT_EQ(placed.right, 20);
  EXPECT_EQ(placed.centerX, 0);
  EXPECT_EQ(placed.centerY, 0);
  EXPECT_EQ(table()->separatorStyle, uikit::UITableViewCellSeparatorStyle::None);
  EXPECT_EQ(list->service->toolbarToDisplay->title(), "TRIP_EMPTY_LIST_TITLE");
  EXPECT_EQ(list->service->contentLabel->text, "TRIP_EMPTY_LIST_TITLE_DETAILS");

  makeTrip("Alps", at(10));
  endEvent();
  EXPECT_EQ(table()->numberOfRowsInSection(0), 1u);
  EXPECT_EQ(table()->backgroundView(), nullptr);
  EXPECT_EQ(table()->separatorStyle, uikit::UITableViewCellSeparatorStyle::SingleLine);

  // Without a context there is no controller: the empty card.
  makeTrip("Bern", at(11));
  open(false);
  EXPECT_EQ(list->fetchedResultsController(), nullptr);
  EXPECT_EQ(table()->numberOfRowsInSection(0), 0u);
  EXPECT_NE(table()->backgroundView(), nullptr);
}

TEST_F(TripListTest, CardsCountRepaymentsButLeaveThemOutOfTheTotal) {
  Trip* alps = makeTrip("Alps", at(10));
  TripMember* anna = addMember(alps, "Anna");
  addMember(alps, "Bert");
  addExpense(alps, anna, "12.50");
  addExpense(alps, anna, "7.505");
  addExpense(alps, anna, "100", /*repayment=*/true);
  makeTrip("Empty", at(9));
  makeTrip("No currency", at(8))->setMainCurrency(nullptr);
  open();

  auto alpsCard = card(0);
  EXPECT_EQ(alpsCard->toolbar->title(), "Alps");
  EXPECT_EQ(alpsCard->toolbar->detail(), "Jan 10, 2026");
  EXPECT_EQ(alpsCard->expensesCountLabel->text, "3");
  EXPECT_EQ(alpsCard->bottomLabel->text, "20.01 EUR");
  const std::string info = alpsCard->contentLabel->text;
  const std::string prefix = "3|EUR|";
  ASSERT_EQ(info.rfind(prefix, 0), 0u) << info;
  std::set<std::string> names;
  for (size_t start = prefix.size(), comma = 0; start <= info.size(); start = comma + 2) {
    comma = info.find(", ", start);
    names.insert(info.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
  }
  EXPECT_EQ(names, (std::set<std::string>{"Anna", "Bert"}));

  EXPECT_EQ(card(1)->contentLabel->text, "0|EUR|[no members]");
  EXPECT_EQ(card(1)->bottomLabel->text, "0 EUR");
  EXPECT_EQ(card(2)->contentLabel->text, "0||[no members]");
  EXPECT_EQ(card(2)->bottomLabel->text, "") << "no currency, no total";
}

TEST_F(TripListTest, ARowIs136HighUntilDrawnThenItsMeasuredHeight) {
  for (int i = 0; i < 12; ++i) makeTrip("Trip " + std::to_string(i), at(i));
  open();
  const auto visible = table()->indexPathsForVisibleRows();
  ASSERT_LT(visible.size(), 12u);
  const IndexPath drawn = visible.front();
  const IndexPath never(0, 11);
  EXPECT_EQ(list->heightForRowAtIndexPath(*table(), never), 136);
  const double measured = card(drawn.row)->bounds().height();
  EXPECT_NE(measured, 136);
  EXPECT_EQ(list->heightForRowAtIndexPath(*table(), drawn), measured);

  driver->scroll(table(), 5000);
  EXPECT_TRUE(table()->cellForRowAtIndexPath(never));
  EXPECT_EQ(list->heightForRowAtIndexPath(*table(), never), card(never.row)->bounds().height());
}

TEST_F(TripListTest, TheFrameShowsTitleSettingsAndTheAddButton) {
  open();
  auto& item = frame->navigationItem();
  EXPECT_EQ(item->titleLabel()->text, "Tallify");
  EXPECT_EQ(item->detailLabel()->text, "TRIP_LIST_TITLE_DETAILS");
  EXPECT_TRUE(item->leftViews.empty());
  ASSERT_EQ(item->rightViews.size(), 1u);
  EXPECT_EQ(item->rightViews[0], frame->configButton);
  EXPECT_EQ(frame->configButton->currentImage()->name(), "cm.settings");
  EXPECT_EQ(list->navigationItem()->rightBarButtonItem(), nullptr);

  auto fab = frame->fabButton;
  EXPECT_EQ(fab->currentImage()->name(), "cm.add");
  EXPECT_EQ(fab->superview(), frame->view().get());
  EXPECT_EQ(fab->constraints.width, 56);
  EXPECT_EQ(fab->constraints.height, 56);
  EXPECT_EQ(fab->constraints.bottom, 24);
  EXPECT_EQ(fab->constraints.right, 24);
  EXPECT_EQ(fab->frame, uikit::Rect::make(375 - 24 - 56, 667 - 24 - 56, 56, 56));

  auto bar = std::dynamic_pointer_cast<material::NavigationBar>(root->navigationBar());
  ASSERT_TRUE(bar);
  EXPECT_TRUE(root->isMotionEnabled);
  EXPECT_EQ(bar->backgroundColor, material::Color::theme);
  EXPECT_EQ(bar->dividerColor, material::Color::theme);
  EXPECT_EQ(bar->tintColor, material::Color::white);
  EXPECT_EQ(bar->depthPreset, material::DepthPreset::none);
}

TEST_F(TripListTest, AddOpensTheEditorWithNoTripAndSettingsPerformsItsSegue) {
  Trip* alps = makeTrip("Alps", at(10));
  open();
  ASSERT_TRUE(driver->tap(frame->fabButton));
  auto editor = uikit::findController<FakeTripEditor>(list->presentedViewController());
  ASSERT_TRUE(editor) << "the editor is presented by the list";
  EXPECT_EQ(editor->trip, nullptr);
  EXPECT_EQ(editor->delegate.lock().get(), static_cast<TripDetailsViewControllerDelegate*>(list.get()));
  list->dismissViewControllerAnimated(false);

  // The card's details action opens the editor for its trip; once the trip is gone, nothing.
  auto alpsCard = card(0);
  uikit::UIButton sender;
  alpsCard->handleTripDetailsClickWithButton(sender);
  editor = uikit::findController<FakeTripEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->trip, alps);
  list->dismissViewControllerAnimated(false);
  alpsCard->data.reset();
  alpsCard->handleTripDetailsClickWithButton(sender);
  alpsCard->handleExpensesListClickWithButton(sender);
  EXPECT_EQ(list->presentedViewController(), nullptr);
  EXPECT_FALSE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());

  ASSERT_TRUE(driver->tap(frame->configButton));
  EXPECT_EQ(root->topViewController()->sceneIdentifier(), "Settings");
}

TEST_F(TripListTest, OpeningATripSuspendsTrackingUntilTheEditorsOutcome) {
  makeTrip("Alps", at(10));
  makeTrip("Bern", at(11));
  open();
  makeTableStale();
  EXPECT_EQ(table()->indexPathForSelectedRow(), IndexPath(0, 0)) << "the row is not deselected";

  // Cancel and a done-screen's close clear the flag on the next turn, without a reload.
  for (const char* outcome : {"cancel", "done"}) {
    SCOPED_TRACE(outcome);
    list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
    uikit::UIViewController closing;
    if (std::string(outcome) == "cancel") {
      list->tripDetailsViewControllerDidCancel(closing);
    } else {
      list->doneViewControllerDidClose(closing);
    }
    EXPECT_TRUE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    dispatch::drainMainQueue();
    EXPECT_FALSE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    EXPECT_EQ(table()->numberOfRowsInSection(0) + 1, fetched()) << "not reloaded";
  }

  // Delete outcomes and the per-trip screen's news reload.
  for (int i = 0; i < 2; ++i) {
    makeTableStale();
    uikit::UIViewController editor;
    if (i == 0) list->tripDetailsViewControllerDidDelete(editor);
    if (i == 1) list->tripHasBeenDeleted();
    EXPECT_EQ(table()->numberOfRowsInSection(0), fetched());
  }

  // Saving refetches, then opens the saved trip, which suspends tracking again; the
  // deferred clear of the save lands after it.
  makeTableStale();
  Trip* saved = makeTrip("Saved", at(13));
  uikit::UIViewController editor;
  list->tripDetailsViewControllerDidSave(editor, saved);
  EXPECT_EQ(table()->numberOfRowsInSection(0), fetched()) << "refetched and reloaded";
  EXPECT_TRUE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext()) << "opened";
  dispatch::drainMainQueue();
  EXPECT_FALSE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
}

TEST_F(TripListTest, ReappearingReloadsWhatTheListMissed) {
  makeTrip("Alps", at(10));
  open();
  makeTableStale();
  ASSERT_TRUE(driver->tap(frame->configButton));
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(root->topViewController(), frame);
  EXPECT_EQ(table()->numberOfRowsInSection(0), fetched());
}

TEST_F(TripListTest, TheScreensOwnChangeInOneEventLeavesTheTableUntilItReloads) {
  Trip* alps = makeTrip("Alps", at(10));
  makeTrip("Bern", at(11));
  open();
  // One event: suspend, delete, report, resume.
  list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
  context->deleteObject(alps);
  context->processPendingChanges();
  list->setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  endEvent();
  EXPECT_FALSE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  EXPECT_EQ(fetched(), 1u);
  EXPECT_EQ(table()->numberOfRowsInSection(0), 2u) << "the report came while still suspended";
  table()->reloadData();
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Bern"}));
}

}  // namespace
}  // namespace tallify::testing
