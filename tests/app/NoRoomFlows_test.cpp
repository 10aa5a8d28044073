// The editors, and the booking of a suggested payment, on a store one of whose tables has
// no key left (its sequence at the largest key there is): a new object that needs a row
// there is refused whole, as a person meets it. The screen shows the refusal naming the
// table and, where it stays open, refuses a second Save the same way; nothing of the
// object, half made or whole, reaches the store, not even with a later save of everything
// else.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "model/Expense.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/TripMember.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseListButtonController.h"
#include "screens/expenses/ExpensesTabsController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/reports/ReportsNavigationController.h"
#include "screens/reports/ReportsViewController.h"
#include "screens/reports/SuggestedTransactionCell.h"
#include "screens/reports/SuggestedTransactionsViewController.h"
#include "screens/trips/GroupDetailsController.h"
#include "screens/trips/GroupManagementController.h"
#include "screens/trips/GroupSelectController.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/TripCurrenciesViewController.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripDetailsViewController.h"
#include "tests/app/LaunchedAppTest.h"
#include "tests/support/TripBuilder.h"

namespace tallify::testing {
namespace {

class NoRoomFlowTest;

struct NoRoomFlow {
  const char* name;
  const char* table;  // the table with no key left (groups and members share Debtor's)
  // Opens the editor of a new object as a person does and fills it in; the editor on top.
  std::function<void(NoRoomFlowTest&)> openAndFill;
  // Taps the editor's Save (Done).
  std::function<void(NoRoomFlowTest&)> save;
  // Whether the editor stays open over the refusal and a second Save asks for the object
  // again (and is refused again); else the screen under it took what was entered (a
  // member), or what was refused is no longer asked for (a rate the rates screen could not
  // make): one refusal.
  bool savedAgain = true;
  // For a change made straight from its screen, which is taken back rather than kept: the
  // key of the words its refusal begins with, what was not made. None for an editor.
  const char* notMade = nullptr;
};

void PrintTo(const NoRoomFlow& flow, std::ostream* os) { *os << flow.name; }

// The tables whose rows the flows could make.
const char* const kTables[] = {"Trip",  "Group", "Member",     "TripMember",
                               "Expense", "Payer", "Participant", "CurrencyRate"};

class NoRoomFlowTest : public LaunchedAppTest, public ::testing::WithParamInterface<NoRoomFlow> {
 public:
  // The flows' steps, which live outside the fixture, tap and select through it.
  using LaunchedAppTest::select;
  using LaunchedAppTest::tap;
  using LaunchedAppTest::delegate;
  using LaunchedAppTest::driver;
  using LaunchedAppTest::event;
  using LaunchedAppTest::openMembers;
  using LaunchedAppTest::retype;
  using LaunchedAppTest::top;
  using LaunchedAppTest::tripList;
  using LaunchedAppTest::tripListFrame;

  // Before the launch: a store with the trip Alps (Anna, of the group Family, and Bert, and
  // the dinner Anna paid for both), whose table GetParam().table has no key left.
  void SetUp() override {
    env.setStringTable(std::make_shared<foundation::StringTable>(std::map<std::string, std::string, std::less<>>{
        {"COMMON_SAVE_FAILED_TITLE", "Not saved"}, {"COMMON_SAVE_FAILED_NO_ROOM", "No room in the table %@."},
        {"COMMON_CHANGE_NOT_MADE_NO_ROOM", "%@; no room in the table %@."}}));
    {
      foundation::Error error;
      auto container = TallifyContainer::open(foundation::AppHome::current(), &error);
      ASSERT_TRUE(container) << error.description();
      auto& context = *container->viewContext();
      testsupport::TripBuilder alps(context, "Alps", "EUR");
      TripMember* anna = alps.member("Anna");
      TripMember* bert = alps.member("Bert");
      alps.expense({{anna, "30"}}, {{anna}, {bert}})->setName("Dinner");
      auto family = Group::initWithContext(&context);
      family->setName("Family");
      anna->member()->setGroup(family.get());
      ASSERT_TRUE(context.save());
    }
    const std::string table = GetParam().table;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
    const std::string edit = "DELETE FROM sqlite_sequence WHERE name = '" + table +
                             "'; INSERT INTO sqlite_sequence (name, seq) VALUES ('" + table +
                             "', 9223372036854775807);";
    EXPECT_EQ(sqlite3_exec(db, edit.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    LaunchedAppTest::SetUp();
  }

  std::filesystem::path storeFile() const {
    return foundation::AppHome::current().pathFor(foundation::AppHome::Directory::Documents) /
           TallifyContainer::kStoreFileName;
  }
  // The rows of each table the store holds now, as a second container reads them.
  std::map<std::string, size_t> storedRows() {
    foundation::Error error;
    auto again = TallifyContainer::open(foundation::AppHome::current(), &error);
    EXPECT_TRUE(again) << error.description();
    std::map<std::string, size_t> rows;
    for (const char* table : kTables) {
      rows[table] = again ? again->viewContext()->countForFetchRequest(coredata::FetchRequest(table)) : 0;
    }
    return rows;
  }

  // The expense list of Alps.
  std::shared_ptr<ExpensesViewController> openAlps() {
    auto list = tripList();
    auto frc = list->fetchedResultsController();
    for (size_t row = 0; frc && row < list->tableView()->numberOfRowsInSection(0); ++row) {
      auto trip = std::dynamic_pointer_cast<Trip>(frc->objectAtIndexPath(coredata::IndexPath{0, row}));
      if (trip && trip->name() == "Alps") select(*list, IndexPath(0, row));
    }
    return top<ExpensesViewController>();
  }
};

const NoRoomFlow kTrip{
    "ATrip", "Trip",
    [](NoRoomFlowTest& t) {
      t.tap(t.tripListFrame()->fabButton);
      auto editor = t.top<TripDetailsViewController>();
      ASSERT_TRUE(editor);
      ASSERT_TRUE(t.retype(editor->tripNameTextField, "Lima"));
    },
    [](NoRoomFlowTest& t) { t.tap(t.top<TripDetailsViewController>()->saveButton); },
};

const NoRoomFlow kGroup{
    "AGroup", "Debtor",
    [](NoRoomFlowTest& t) {
      auto members = t.openMembers();
      ASSERT_TRUE(members);
      t.select(*members, IndexPath(0, 0));
      auto member = t.top<MemberDetailsController>();
      ASSERT_TRUE(member);
      t.select(*member, IndexPath(MemberDetailsController::kGroupSection, 0));
      auto picker = t.top<GroupSelectController>();
      ASSERT_TRUE(picker);
      t.tap(picker->manageGroupsButton);
      auto groups = t.top<GroupManagementController>();
      ASSERT_TRUE(groups);
      t.tap(groups->addButton);
      auto editor = t.top<GroupDetailsController>();
      ASSERT_TRUE(editor);
      ASSERT_TRUE(t.retype(editor->groupNameTextField, "Friends"));
    },
    [](NoRoomFlowTest& t) { t.tap(t.top<GroupDetailsController>()->doneButton); },
};

const NoRoomFlow kMember{
    "AMember", "Debtor",
    [](NoRoomFlowTest& t) {
      auto members = t.openMembers();
      ASSERT_TRUE(members);
      t.tap(members->addButton);
      auto editor = t.top<MemberDetailsController>();
      ASSERT_TRUE(editor);
      ASSERT_TRUE(t.retype(editor->nameTextField, "Gus"));
      ASSERT_TRUE(t.retype(editor->weightTextField, "1"));
    },
    [](NoRoomFlowTest& t) { t.tap(t.top<MemberDetailsController>()->doneButton); },
    false,
};

// A new expense, named, as the expense list's Add opens it.
void openNewExpense(NoRoomFlowTest& t) {
  auto list = t.openAlps();
  ASSERT_TRUE(list);
  auto button = std::dynamic_pointer_cast<ExpenseListButtonController>(list->parentViewController()->shared_from_this());
  ASSERT_TRUE(button);
  t.tap(button->fabButton);
  auto editor = t.top<ExpenseDetailsController>();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(t.retype(editor->expenseNameTextField, "Taxi"));
}
void saveExpense(NoRoomFlowTest& t) { t.tap(t.top<ExpenseDetailsController>()->saveButton); }

// The suggested payment of Alps (Bert owes Anna for the dinner they shared), from the
// report's suggestions, whose screen takes the refusal.
void openSuggestions(NoRoomFlowTest& t) {
  ASSERT_TRUE(t.openAlps());
  auto tabs = std::dynamic_pointer_cast<ExpensesTabsController>(
      std::static_pointer_cast<TripListRootController>(t.delegate->window()->rootViewController())->topViewController());
  ASSERT_TRUE(tabs);
  t.tap(tabs->tabItem(1));
  auto report = t.top<ReportsViewController>();
  ASSERT_TRUE(report);
  auto bar = std::dynamic_pointer_cast<ReportsNavigationController>(report->parentViewController()->shared_from_this());
  ASSERT_TRUE(bar);
  t.tap(bar->suggestedTransactionsButton);
  ASSERT_TRUE(t.top<SuggestedTransactionsViewController>());
  t.driver->layout();
}
void bookFirstSuggestion(NoRoomFlowTest& t) {
  auto suggestions = t.top<SuggestedTransactionsViewController>();
  ASSERT_TRUE(suggestions);
  auto cell =
      std::dynamic_pointer_cast<SuggestedTransactionCell>(suggestions->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  t.tap(cell->applyButton);
  ASSERT_TRUE(t.event([&] { return t.driver->tapAlertAction("CALCULATIONS_PERFORM_MONEY_TRANSFER"); }));
}

constexpr const char* kNotBooked = "CALCULATIONS_MONEY_TRANSFER_NOT_BOOKED";
const NoRoomFlow kBooking{"ABooking", "Expense", openSuggestions, bookFirstSuggestion, true, kNotBooked};
const NoRoomFlow kBookingsPayer{"ABookingsPayer", "Payer", openSuggestions, bookFirstSuggestion, true, kNotBooked};
const NoRoomFlow kBookingsParticipant{"ABookingsParticipant", "Participant", openSuggestions, bookFirstSuggestion, true,
                                      kNotBooked};

// A currency added to Alps in its trip editor's exchange rates: the rate it needs cannot
// be made, and the trip editor's Save says why.
const NoRoomFlow kRate{
    "ARate", "CurrencyRate",
    [](NoRoomFlowTest& t) {
      auto list = t.tripList();
      Trip* alps = nullptr;
      for (auto& trip : t.delegate->viewContext()->fetch<Trip>(Trip::fetchRequest())) alps = trip.get();
      ASSERT_TRUE(alps);
      ASSERT_TRUE(t.event([&] {
        TripDetailsService::presentTripDetails(*list, alps, list);
        return uikit::Driver::Result::ok();
      }));
      auto editor = t.top<TripDetailsViewController>();
      ASSERT_TRUE(editor);
      t.select(*editor, IndexPath(TripDetailsViewController::kCurrenciesSection, 0));
      auto rates = t.top<TripCurrenciesViewController>();
      ASSERT_TRUE(rates);
      ASSERT_TRUE(t.event([&] { return t.driver->commitInsert(rates->tableView(), IndexPath(1, 0)); }));
      auto picker = t.top<CurrenciesViewController>();
      ASSERT_TRUE(picker);
      ASSERT_TRUE(t.event([&] { return t.driver->search("USD"); }));
      t.select(*picker, IndexPath(0, 0));
      // Nothing was added: the picker stays, and the person goes back.
      ASSERT_TRUE(t.top<CurrenciesViewController>());
      ASSERT_TRUE(t.event([&] { return t.driver->back(); }));
      t.tap(t.top<TripCurrenciesViewController>()->doneButton);
      ASSERT_TRUE(t.top<TripDetailsViewController>());
    },
    [](NoRoomFlowTest& t) { t.tap(t.top<TripDetailsViewController>()->saveButton); },
    false,
};

const NoRoomFlow kExpense{"AnExpense", "Expense", openNewExpense, saveExpense};
const NoRoomFlow kParticipants{"AnExpensesParticipants", "Participant", openNewExpense, saveExpense};

TEST_P(NoRoomFlowTest, ANewObjectWhoseTableHasNoKeyLeftIsRefusedWholeAndTheEditorSaysSo) {
  const NoRoomFlow& flow = GetParam();
  const auto before = storedRows();
  ASSERT_NO_FATAL_FAILURE(flow.openAndFill(*this));
  const auto editor = driver->topViewController();
  for (int attempt = 1; attempt <= (flow.savedAgain ? 2 : 1); ++attempt) {
    SCOPED_TRACE("Save #" + std::to_string(attempt));
    ASSERT_NO_FATAL_FAILURE(flow.save(*this));
    auto alert = driver->alert();
    ASSERT_TRUE(alert) << "no refusal shown";
    EXPECT_EQ(alert->alertTitle(), "Not saved");
    EXPECT_EQ(alert->message(), flow.notMade ? flow.notMade + std::string("; no room in the table ") + flow.table + "."
                                             : "No room in the table " + std::string(flow.table) + ".");
    ASSERT_TRUE(event([&] { return driver->tapAlertAction("COMMON_OK"); }));
    if (flow.savedAgain) {
      EXPECT_EQ(driver->topViewController(), editor) << "the editor stays open";
    }
    EXPECT_EQ(storedRows(), before);
  }
  // What else is saved later carries nothing of the refused object.
  ASSERT_TRUE(delegate->trySaveContext());
  EXPECT_EQ(storedRows(), before);
  EXPECT_EQ(storeFaults(), "");
}

INSTANTIATE_TEST_SUITE_P(Editors, NoRoomFlowTest, ::testing::Values(kTrip, kGroup, kMember, kExpense, kParticipants, kBooking,
                                           kBookingsPayer, kBookingsParticipant, kRate),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallify::testing
