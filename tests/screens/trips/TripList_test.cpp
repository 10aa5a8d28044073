#include "screens/trips/TripListViewController.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "model/AmountFormatter.h"
#include "model/Expense.h"
#include "model/Payer.h"
#include "model/TripSummary.h"
#include "platform/coredata/CoreDataError.h"
#include "platform/material/Color.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/material/NavigationBar.h"
#include "platform/uikit/UIAlertController.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripTableViewCell.h"
#include "screens/trips/UIHelper.h"
#include "tests/screens/trips/ScreensTestSupport.h"
#include "tests/screens/trips/TripScreenStubs.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

// Stands in for the trip editor: remembers what its opener handed it.
class FakeTripEditor : public uikit::UIViewController, public TripDetailsEditing {
 public:
  // Set through setTrip; nullptr when the editor was opened for a new trip, which is how the add
  // tests tell the two openings apart.
  Trip* trip = nullptr;
  // Held weakly; the tests lock it and compare it with the list, which opens the editor as its own
  // delegate.
  std::weak_ptr<TripDetailsViewControllerDelegate> delegate;
  void setTrip(Trip* t) override { trip = t; }
  void setDelegate(std::weak_ptr<TripDetailsViewControllerDelegate> d) override { delegate = std::move(d); }
};

// Stands in for the trip editor as the editors work over AppServices: its changes are one
// undo group from its first appearance to Save or Cancel. Save writes through
// trySaveContext; a failed save is shown in an alert and the editor stays, its group still
// open. Cancel undoes the group. Either tells the delegate.
class GroupingTripEditor : public FakeTripEditor {
 public:
  // A second appearance does not open a second group, so exactly one endUndoGrouping in save or
  // cancel closes what this opened.
  void viewWillAppear(bool animated) override {
    FakeTripEditor::viewWillAppear(animated);
    // A store-less test context has no undo manager: nothing to group.
    if (grouping_ || !context()->undoManager()) return;
    context()->undoManager()->beginUndoGrouping();
    grouping_ = true;
  }
  // The user's edit: a new trip `name` in `main`, or the trip renamed.
  void edit(const std::string& name, Currency* main = nullptr) {
    // Both branches run inside the open undo group, so a cancel reverts a rename as well as a
    // newly built trip.
    if (trip) {
      trip->setName(name);
    } else {
      trip = testsupport::TripBuilder(*context(), name, main).trip;
    }
  }
  bool save() {
    // The group is left open on failure, so a later save or cancel still closes the same group
    // that holds the edit.
    if (foundation::Error error; !AppServices::shared()->trySaveContext(&error)) {
      UIHelper::showInfo(error.localizedDescription, "COMMON_ERROR", *this);
      return false;
    }
    // Ends the group only after the store accepted the save;
    // AFailedSaveIsShownAndTheNextSaveWritesWhatTheEditorKept saves twice and relies on this.
    context()->undoManager()->endUndoGrouping();
    grouping_ = false;
    // The delegate hears of the save only after it succeeded; if the list is gone, the lock fails
    // and no one is told.
    if (auto d = delegate.lock()) d->tripDetailsViewControllerDidSave(*this, trip);
    return true;
  }
  // Expects the group from viewWillAppear to be open, which holds over a store, where the context
  // has an undo manager.
  void cancel() {
    auto undo = context()->undoManager();
    undo->endUndoGrouping();
    // Reverts every change since viewWillAppear; for example, a rename from "Alps" to "Bern" goes
    // back to "Alps".
    undo->undoNestedGroup();
    grouping_ = false;
    if (auto d = delegate.lock()) d->tripDetailsViewControllerDidCancel(*this);
  }

 private:
  // The same context the list is given in open(), so the editor's edits reach the list's fetched
  // results controller.
  static std::shared_ptr<coredata::ManagedObjectContext> context() { return AppServices::shared()->viewContext(); }
  bool grouping_ = false;
};

// The trip list in its frame, made from the storyboard as the application makes it, over
// the screens' test context (Base: ScreensTest) or over a store (Base: StoreScreensTest).
template <class Base>
class TripListScreen : public Base {
 protected:
  // The screens nest as root, then frame, then list; the driver works through root, so a tap or
  // back reaches the list through the navigation controller.
  std::shared_ptr<TripListViewController> list;
  std::shared_ptr<TripListFabMenuController> frame;
  std::shared_ptr<TripListRootController> root;
  std::unique_ptr<uikit::Driver> driver;
  std::unique_ptr<ScopedStubTripScreen> tripScreen;

  // Base::SetUp runs first because it provides the context and eur used below.
  void SetUp() override {
    Base::SetUp();
    tripScreen = std::make_unique<ScopedStubTripScreen>();
    // A new trip starts in the user's default currency.
    ASSERT_TRUE(Currency::setDefaultCurrency(this->eur));
    using uikit::UIStoryboard;
    UIStoryboard::registerScene("MainStoryboard", "TripListController", [] { return std::make_shared<TripListViewController>(); });
    UIStoryboard::registerScene("MainStoryboard", "Settings", [] { return std::make_shared<uikit::UIViewController>(); });
    UIStoryboard::registerSegue("MainStoryboard", "TripListController", "settings", uikit::UIStoryboardSegueKind::Push,
                                "Settings");
    // Registered as GroupingTripEditor, which derives from FakeTripEditor, so lookups for either
    // type find it inside the navigation scene registered next.
    UIStoryboard::registerScene("MainStoryboard", "TripEditor", [] { return std::make_shared<GroupingTripEditor>(); });
    UIStoryboard::registerNavigationScene("MainStoryboard", "TripDetailsNavigationController", "TripEditor");
  }

  // Shows the list over the context (or without one), the trips made so far reported.
  void open(bool withContext = true) {
    this->context->processPendingChanges();
    auto scene = uikit::UIStoryboard::storyboardWithName("MainStoryboard")->instantiateViewControllerWithIdentifier("TripListController");
    list = std::static_pointer_cast<TripListViewController>(scene);
    // Left out, the list has no fetched results controller and shows the empty card, as
    // TheEmptyCardFillsTheTableUntilTheFirstTrip checks.
    if (withContext) list->managedObjectContext = AppServices::shared()->viewContext();
    frame = std::make_shared<TripListFabMenuController>(list);
    root = std::make_shared<TripListRootController>(frame);
    // Made last, over the finished hierarchy, so taps, back and topViewController all go through
    // root.
    driver = std::make_unique<uikit::Driver>(root);
  }

  std::shared_ptr<uikit::UITableView> table() { return list->tableView(); }
  // Counts what the controller holds; when the list ignored a report, this is ahead of the table's
  // row count, which is how the tests spot a stale table.
  size_t fetched() { return list->fetchedResultsController()->fetchedObjects().size(); }
  std::shared_ptr<TripTableViewCell> card(size_t row) {
    return std::dynamic_pointer_cast<TripTableViewCell>(table()->cellForRowAtIndexPath(IndexPath(0, row)));
  }
  std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    // Only visible rows, in table order, so the result follows the list's sort.
    for (const auto& path : table()->indexPathsForVisibleRows()) names.push_back(card(path.row)->toolbar->title());
    return names;
  }
  // A trip the list does not show yet: suspended, it ignores the report.
  void makeTableStale() {
    // Brings the table level with the fetch first, so exactly one row can go missing below.
    table()->reloadData();
    // Selecting a row opens that trip's screen, which suspends tracking of changes.
    ASSERT_TRUE(driver->selectRow(table(), IndexPath(0, 0)));
    ASSERT_TRUE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    EXPECT_EQ(table()->indexPathForSelectedRow(), IndexPath(0, 0)) << "the row is not deselected";
    ASSERT_NE(root->topViewController(), frame) << "the trip's screen is pushed";
    // Going back leaves the suspension in place; no editor outcome has cleared it.
    ASSERT_TRUE(driver->back());
    this->makeTrip("Unseen", this->at(12));
    // The report for "Unseen" comes while the list is suspended and is dropped, so the table is
    // one row short of the fetch.
    this->endEvent();
    ASSERT_EQ(table()->numberOfRowsInSection(0) + 1, fetched());
  }
};

using TripListTest = TripListScreen<ScreensTest>;
using StoreTripListTest = TripListScreen<StoreScreensTest>;

// Sorted by modificationDate, newest first: Bern (11), Alps (10), Chur (9); after Alps moves to
// 12, the order is Alps, Bern, Chur.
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
  // Rows can be neither edited nor moved.
  EXPECT_FALSE(list->canEditRowAtIndexPath(*table(), IndexPath(0, 0)));
  EXPECT_FALSE(list->canMoveRowAtIndexPath(*table(), IndexPath(0, 0)));
}

TEST_F(TripListTest, TheEmptyCardFillsTheTableUntilTheFirstTrip) {
  // With no trips, the empty card sits in the table's background view, 20 in from each side and
  // centered, and separators are off.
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
  // A new list without a context; Alps and Bern exist but are not shown.
  open(false);
  EXPECT_EQ(list->fetchedResultsController(), nullptr);
  EXPECT_EQ(table()->numberOfRowsInSection(0), 0u);
  EXPECT_NE(table()->backgroundView(), nullptr);
}

// 12.50 + 7.505 = 20.005, shown as "20.01 EUR". The repayment of 100 adds to the count of 3 but
// not to the total.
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
  // The content reads count|currency|member names; the names are joined by ", " in no set order,
  // hence the set.
  const std::string prefix = "3|EUR|";
  ASSERT_EQ(info.rfind(prefix, 0), 0u) << info;
  std::set<std::string> names;
  // Each pass takes the text from start up to the next ", ", or to the end once none is left.
  for (size_t start = prefix.size(), comma = 0; start <= info.size(); start = comma + 2) {
    comma = info.find(", ", start);
    names.insert(info.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
  }
  EXPECT_EQ(names, (std::set<std::string>{"Anna", "Bert"}));

  EXPECT_EQ(card(1)->contentLabel->text, "0|EUR|[no members]");
  EXPECT_EQ(card(1)->bottomLabel->text, "0 EUR");
  // A trip without a main currency leaves the currency field empty and shows no total.
  EXPECT_EQ(card(2)->contentLabel->text, "0||[no members]");
  EXPECT_EQ(card(2)->bottomLabel->text, "") << "no currency, no total";
}

// A card laid out again after a change of anything its total adds up shows the new total;
// laid out again without one, the same.
TEST_F(TripListTest, ACardsTotalFollowsEveryChangeOfWhatItAddsUp) {
  Trip* alps = makeTrip("Alps", at(10));
  TripMember* anna = addMember(alps, "Anna");
  Expense* dinner = addExpense(alps, anna, "12.50");
  open();
  auto relaid = [&] {
    auto c = card(0);
    c->layoutSubviews();
    return c->bottomLabel->text;
  };
  // Laying the card out twice without a change must give the same total.
  ASSERT_EQ(relaid(), "12.5 EUR");
  EXPECT_EQ(relaid(), "12.5 EUR");
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* total;
  };
  Currency* usd = testsupport::TripBuilder(*context, alps).currency("USD");
  // The cases run in order, each on the state the previous one left. 12.50 becomes 10.00, so 10
  // EUR. Adding 5 gives 15. Dinner's 10 paid in USD at rate 2 counts as 5, so 5 + 5 = 10. Dinner
  // made a repayment leaves 5. Deleting the second expense, the 5, leaves 0.
  const std::vector<Case> cases = {
      {"a payer's amount", [&] { dinner->payers()[0]->setAmount(foundation::Decimal::fromMantissa(1000, -2)); },
       "10 EUR"},
      {"an expense added", [&] { addExpense(alps, anna, "5"); }, "15 EUR"},
      {"a payer's currency, with a rate", [&] {
         testsupport::TripBuilder(*context, alps).rate(usd, "2");
         dinner->payers()[0]->setCurrency(usd);
       }, "10 EUR"},
      {"an expense made a repayment",
       [&] { dinner->setExpenseType(ExpenseType::getDebtTransferExpenseType(context.get()).get()); }, "5 EUR"},
      {"an expense deleted", [&] { context->deleteObject(alps->expenses()[1]); }, "0 EUR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(relaid(), c.total);
  }
}

TEST_F(TripListTest, ARowIs136HighUntilDrawnThenItsMeasuredHeight) {
  // Trip i is changed at(i), so row 11, the oldest, is at(0) and is off screen.
  for (int i = 0; i < 12; ++i) makeTrip("Trip " + std::to_string(i), at(i));
  open();
  const auto visible = table()->indexPathsForVisibleRows();
  ASSERT_LT(visible.size(), 12u);
  const IndexPath drawn = visible.front();
  const IndexPath never(0, 11);
  // A row never drawn gets the estimate 136.
  EXPECT_EQ(list->heightForRowAtIndexPath(*table(), never), 136);
  const double measured = card(drawn.row)->bounds().height();
  EXPECT_NE(measured, 136);
  EXPECT_EQ(list->heightForRowAtIndexPath(*table(), drawn), measured);

  // Scrolling to the end draws row 11, after which it reports its measured height instead.
  ASSERT_TRUE(driver->scroll(table(), 5000));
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
  // Bottom-right, 24 from the edges and 56 square, in a 375 by 667 view: x = 375 - 24 - 56 = 295,
  // y = 667 - 24 - 56 = 587.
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
  // The editor sits inside the navigation scene the list presents, hence the search inside
  // presentedViewController.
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
  // Once the card's data is gone, neither button presents anything, and tracking is not left
  // suspended.
  alpsCard->data.reset();
  alpsCard->handleTripDetailsClickWithButton(sender);
  alpsCard->handleExpensesListClickWithButton(sender);
  EXPECT_EQ(list->presentedViewController(), nullptr);
  EXPECT_FALSE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());

  ASSERT_TRUE(driver->tap(frame->configButton));
  EXPECT_EQ(root->topViewController()->sceneIdentifier(), "Settings");
}

TEST_F(TripListTest, WithoutADefaultCurrencyTheAddButtonExplainsAndOpensNothing) {
  // "XYZ" matches none of the saved currencies, so no default currency is found.
  ASSERT_TRUE(foundation::UserDefaults::standard().setString("XYZ", Currency::kDefaultCurrencyKey));
  open();
  ASSERT_TRUE(driver->tap(frame->fabButton));
  EXPECT_EQ(uikit::findController<FakeTripEditor>(list->presentedViewController()), nullptr);
  auto alert = driver->alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "TRIP_NO_DEFAULT_CURRENCY_TITLE");
  EXPECT_EQ(alert->message(), "TRIP_NO_DEFAULT_CURRENCY");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  // Tapping OK on the alert creates no trip.
  EXPECT_TRUE(context->fetch<Trip>(Trip::fetchRequest()).empty());

  // Editing an existing trip does not need it.
  Trip* alps = makeTrip("Alps", at(10));
  endEvent();
  uikit::UIButton sender;
  card(0)->handleTripDetailsClickWithButton(sender);
  auto editor = uikit::findController<FakeTripEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->trip, alps);
}

TEST_F(TripListTest, OpeningATripSuspendsTrackingUntilTheEditorsOutcome) {
  makeTrip("Alps", at(10));
  makeTrip("Bern", at(11));
  open();
  makeTableStale();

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
    // Either delete outcome reloads at once, so rows and fetch match again.
    if (i == 0) list->tripDetailsViewControllerDidDelete(editor);
    if (i == 1) list->tripHasBeenDeleted();
    EXPECT_EQ(table()->numberOfRowsInSection(0), fetched());
  }

  // Saving refetches, then opens the saved trip, which suspends tracking again; the
  // deferred clear of the save lands after it.
  makeTableStale();
  Trip* saved = makeTrip("Saved", at(13));
  uikit::UIViewController editor;
  // Refetches and reloads, then opens the saved trip, which suspends tracking. Draining runs the
  // save's deferred clear after that opening, so the flag ends false.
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
  // Pushing Settings and going back makes the list reappear, which reloads it.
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

// Over a stored home whose trips are not in memory, the cards show the same figures as the
// trips' objects give, without reading the trips' expenses into the graph; once the context
// holds an unsaved change, a card laid out again adds up the objects.
TEST_F(StoreTripListTest, StoredCardsShowTheObjectsFiguresWithoutReadingTheirExpenses) {
  std::vector<std::string> expected;
  // Trip t has t + 1 expenses whose amounts end in the digit t, then a repayment of 100. Its first
  // expense is paid in USD at rate 3.
  for (int t = 0; t < 3; ++t) {
    Trip* trip = makeTrip("Trip " + std::to_string(t), at(t));
    TripMember* anna = addMember(trip, "Anna");
    Currency* usd = testsupport::TripBuilder(*context, trip).currency("USD");
    testsupport::TripBuilder(*context, trip).rate(usd, "3");
    for (int e = 0; e <= t; ++e) addExpense(trip, anna, std::to_string(10 + e) + ".1" + std::to_string(t));
    addExpense(trip, anna, "100", true);
    trip->expenses()[0]->payers()[0]->setCurrency(usd);
  }
  ASSERT_TRUE(services->services()->trySaveContext());
  // Gathered from t = 2 down to 0 to match the list's newest-first rows, indexing the fetch by t.
  for (int t = 2; t >= 0; --t) {
    auto trips = context->fetch<Trip>(coredata::FetchRequest("Trip"));
    const Trip* trip = trips[static_cast<size_t>(t)].get();
    expected.push_back(AmountFormatter::formatAmount(tripSpendingTotal(trip->mainCurrency(), trip), trip->mainCurrency())
                           .value_or("") +
                       " / " + std::to_string(trip->expenses().size()));
  }
  // Drops the objects from memory, so the cards must get their figures without the trips' expenses
  // loaded.
  context->releaseUnheldObjects();
  open();
  auto shown = [&] {
    std::vector<std::string> out;
    for (size_t row = 0; row < 3; ++row) {
      out.push_back(card(row)->bottomLabel->text + " / " + card(row)->expensesCountLabel->text);
    }
    return out;
  };
  EXPECT_EQ(shown(), expected);
  for (const auto& trip : list->fetchedResultsController()->fetchedObjects()) {
    // Each trip's expenses are still faults after the cards were drawn.
    EXPECT_TRUE(trip->hasFaultForRelationshipNamed("expenses"));
  }
  // An unsaved change: the changed trip's card adds up its objects, with the change.
  auto* newest = static_cast<Trip*>(list->fetchedResultsController()->fetchedObjects().front().get());
  newest->expenses()[1]->payers()[0]->setAmount(foundation::Decimal::fromMantissa(1, 0));
  expected[0] = AmountFormatter::formatAmount(tripSpendingTotal(newest->mainCurrency(), newest), newest->mainCurrency())
                    .value_or("") +
                " / 4";
  // Only after this layout does the card add up the objects, including the unsaved change.
  card(0)->layoutSubviews();
  EXPECT_EQ(shown(), expected);
}

TEST_F(StoreTripListTest, AnEditorsSaveReachesTheStoreAndItsCancelIsUndone) {
  open();
  ASSERT_TRUE(driver->tap(frame->fabButton));
  auto editor = uikit::findController<GroupingTripEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  editor->edit("Alps", eur);
  ASSERT_TRUE(editor->save());
  list->dismissViewControllerAnimated(false);
  // Runs the deferred work left by the save and the dismissal before the rows are read.
  dispatch::drainMainQueue();
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alps"}));
  EXPECT_FALSE(context->hasChanges());
  {
    // A second container shows the trip reached the store with EUR as its main currency.
    auto again = services->openAgain();
    auto trips = again->viewContext()->fetch<Trip>(Trip::fetchRequest());
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0]->name(), "Alps");
    ASSERT_TRUE(trips[0]->mainCurrency());
    EXPECT_EQ(trips[0]->mainCurrency()->shortName(), "EUR");
  }

  // Cancel undoes the editor's rename, the list shows the old name again, and the store
  // keeps it.
  uikit::UIButton sender;
  card(0)->handleTripDetailsClickWithButton(sender);
  editor = uikit::findController<GroupingTripEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  Trip* alps = editor->trip;
  ASSERT_TRUE(alps);
  editor->edit("Bern");
  // The list is tracking, so the unsaved rename shows once the event ends.
  endEvent();
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Bern"}));
  editor->cancel();
  list->dismissViewControllerAnimated(false);
  endEvent();
  EXPECT_EQ(alps->name(), "Alps");
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alps"}));
  // After the cancel there is nothing new to write, so the store keeps "Alps".
  EXPECT_TRUE(AppServices::shared()->trySaveContext());
  auto again = services->openAgain();
  auto trips = again->viewContext()->fetch<Trip>(Trip::fetchRequest());
  ASSERT_EQ(trips.size(), 1u);
  EXPECT_EQ(trips[0]->name(), "Alps");
}

TEST_F(StoreTripListTest, AFailedSaveIsShownAndTheNextSaveWritesWhatTheEditorKept) {
  makeTrip("Alps", at(10));
  ASSERT_TRUE(AppServices::shared()->trySaveContext());
  open();
  uikit::UIButton sender;
  card(0)->handleTripDetailsClickWithButton(sender);
  auto editor = uikit::findController<GroupingTripEditor>(list->presentedViewController());
  ASSERT_TRUE(editor);
  editor->edit("Bern");
  {
    // The store stays locked until the end of this block.
    auto lock = services->lockStore();
    foundation::Error error;
    ASSERT_FALSE(AppServices::shared()->trySaveContext(&error)) << "a locked store refuses the save";
    EXPECT_EQ(error.domain, coredata::kCoreDataErrorDomain);
    EXPECT_EQ(error.code, coredata::kPersistentStoreSaveError);
    // The failed save leaves the rename in the context.
    EXPECT_TRUE(context->hasChanges()) << "the change is kept";

    // The editor shows the failure and stays open.
    EXPECT_FALSE(editor->save());
    auto alert = uikit::findController<uikit::UIAlertController>(list->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "COMMON_ERROR");
    EXPECT_EQ(alert->message(), error.localizedDescription);
    alert->dismissViewControllerAnimated(false);
  }
  // Unlocked, the next save writes what the context kept.
  EXPECT_TRUE(editor->save());
  EXPECT_FALSE(context->hasChanges());
  auto again = services->openAgain();
  auto trips = again->viewContext()->fetch<Trip>(Trip::fetchRequest());
  ASSERT_EQ(trips.size(), 1u);
  EXPECT_EQ(trips[0]->name(), "Bern");
}

}  // namespace
}  // namespace tallify::testing
