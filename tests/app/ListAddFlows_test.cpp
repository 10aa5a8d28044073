#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "model/Expense.h"
#include "model/Factories.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Payer.h"
#include "model/TripMember.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseListButtonController.h"
#include "screens/expenses/ExpensesViewController.h"
#include "screens/trips/GroupDetailsController.h"
#include "screens/trips/GroupManagementController.h"
#include "screens/trips/GroupSelectController.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripMembersFABMenuController.h"
#include "screens/trips/TripMembersViewController.h"
#include "tests/app/LaunchedAppTest.h"
#include "tests/support/TripBuilder.h"

namespace tallify::testing {
namespace {

// Every list drawn from fetched results that has an add flow, as a person goes through it:
// open one of its items and leave it, Add, Cancel; then Add, a name, Save. After each the
// list's rows are the objects the store holds, and what was saved is listed and stored.
class ListAddFlowTest;

struct ListFlow {
  const char* name;
  // Shows the list (with the items of the store below) and answers it.
  std::function<std::shared_ptr<CoreDataTableViewController>(ListAddFlowTest&)> show;
  // Opens the list's first item and comes back to the list.
  std::function<void(ListAddFlowTest&, CoreDataTableViewController&)> openItemAndLeave;
  // Opens the editor of a new item, over the list.
  std::function<void(ListAddFlowTest&, CoreDataTableViewController&)> add;
  std::function<void(ListAddFlowTest&)> cancel;
  // Names the new item `name`, saves it, and comes back to the list.
  std::function<void(ListAddFlowTest&, const std::string& name)> nameAndSave;
  // What the list's screen keeps until its own editor stores it (the trip editor around a
  // trip's members): stored now, the list staying shown.
  std::function<void(ListAddFlowTest&)> store = [](ListAddFlowTest&) {};
  // The name of a row's object.
  std::function<std::string(const coredata::ManagedObject&)> nameOf;
  // The names of the items the store holds, sorted.
  std::function<std::vector<std::string>(ListAddFlowTest&)> stored;
};

void PrintTo(const ListFlow& flow, std::ostream* os) { *os << flow.name; }

class ListAddFlowTest : public LaunchedAppTest, public ::testing::WithParamInterface<ListFlow> {
 public:
  // The flows' steps, which live outside the fixture, tap and select through it.
  using LaunchedAppTest::select;
  using LaunchedAppTest::tap;
  // What the flows drive the application with.
  using LaunchedAppTest::driver;
  using LaunchedAppTest::event;
  using LaunchedAppTest::openMembers;
  using LaunchedAppTest::retype;
  using LaunchedAppTest::storeFaults;
  using LaunchedAppTest::storedNames;
  using LaunchedAppTest::storedWhere;
  using LaunchedAppTest::top;
  using LaunchedAppTest::tripList;
  using LaunchedAppTest::tripListFrame;

  Trip* alps = nullptr;

  void SetUp() override {
    LaunchedAppTest::SetUp();
    auto context = delegate->viewContext();
    testsupport::TripBuilder(*context, "Lisbon", "EUR");
    testsupport::TripBuilder alpsTrip(*context, "Alps", "EUR");
    alps = alpsTrip.trip;
    TripMember* anna = alpsTrip.member("Anna");
    alpsTrip.member("Bert");
    alpsTrip.expense({{anna, "30"}}, {{anna}})->setName("Dinner");
    auto family = Group::initWithContext(context.get());
    family->setName("Family");
    anna->member()->setGroup(family.get());
    ASSERT_TRUE(delegate->trySaveContext());
    driver->runUntilIdle();
  }

  // The names of the objects behind the rows the table holds, sorted; "<none>" for a row
  // whose object is gone.
  std::vector<std::string> rowNames(CoreDataTableViewController& list) {
    std::vector<std::string> names;
    auto table = list.tableView();
    const auto& frc = list.fetchedResultsController();
    for (size_t s = 0; s < table->numberOfSections(); ++s) {
      for (size_t r = 0; r < table->numberOfRowsInSection(s); ++r) {
        auto object = frc ? frc->objectAtIndexPath(coredata::IndexPath{s, r}) : nullptr;
        names.push_back(object ? GetParam().nameOf(*object) : "<none>");
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The trip editor of Alps, as its card's details action opens it.
  std::shared_ptr<TripDetailsViewController> openAlpsEditor() {
    auto list = tripList();
    EXPECT_TRUE(event([&] {
      TripDetailsService::presentTripDetails(*list, alps, list);
      return uikit::Driver::Result::ok();
    }));
    return top<TripDetailsViewController>();
  }
};

// Opens the list's first item in its editor `Editor` and cancels it.
template <class Editor>
void openFirstAndCancel(ListAddFlowTest& t, CoreDataTableViewController& list) {
  t.select(list, IndexPath(0, 0));
  auto editor = t.top<Editor>();
  ASSERT_TRUE(editor);
  t.tap(editor->cancelButton);
}

const ListFlow kTrips{
    "Trips",
    [](ListAddFlowTest& t) -> std::shared_ptr<CoreDataTableViewController> { return t.tripList(); },
    [](ListAddFlowTest& t, CoreDataTableViewController& list) {
      t.select(list, IndexPath(0, 0));
      EXPECT_TRUE(t.top<ExpensesViewController>()) << "the trip's own screen";
      ASSERT_TRUE(t.event([&] { return t.driver->back(); }));
    },
    [](ListAddFlowTest& t, CoreDataTableViewController&) {
      t.tap(t.tripListFrame()->fabButton);
      ASSERT_TRUE(t.top<TripDetailsViewController>());
    },
    [](ListAddFlowTest& t) { t.tap(t.top<TripDetailsViewController>()->cancelButton); },
    [](ListAddFlowTest& t, const std::string& name) {
      auto editor = t.top<TripDetailsViewController>();
      ASSERT_TRUE(t.retype(editor->tripNameTextField, name));
      t.tap(editor->saveButton);
      EXPECT_TRUE(t.top<ExpensesViewController>()) << "a saved trip opens";
      ASSERT_TRUE(t.event([&] { return t.driver->back(); }));
    },
    [](ListAddFlowTest&) {},
    [](const coredata::ManagedObject& o) { return static_cast<const Trip&>(o).name().value_or(""); },
    [](ListAddFlowTest& t) { return t.storedNames<Trip>(); },
};

const ListFlow kExpenses{
    "ExpensesOfATrip",
    [](ListAddFlowTest& t) -> std::shared_ptr<CoreDataTableViewController> {
      auto list = t.tripList();
      auto path = list->fetchedResultsController()->indexPathForObject(t.alps);
      EXPECT_TRUE(path);
      if (!path) return nullptr;
      t.select(*list, IndexPath(path->section, path->row));
      return t.top<ExpensesViewController>();
    },
    openFirstAndCancel<ExpenseDetailsController>,
    [](ListAddFlowTest& t, CoreDataTableViewController& list) {
      auto button = std::dynamic_pointer_cast<ExpenseListButtonController>(list.parentViewController()->shared_from_this());
      ASSERT_TRUE(button);
      t.tap(button->fabButton);
      ASSERT_TRUE(t.top<ExpenseDetailsController>());
    },
    [](ListAddFlowTest& t) { t.tap(t.top<ExpenseDetailsController>()->cancelButton); },
    [](ListAddFlowTest& t, const std::string& name) {
      auto editor = t.top<ExpenseDetailsController>();
      ASSERT_TRUE(t.retype(editor->expenseNameTextField, name));
      // What was paid, as the payer flow would have it.
      TripMember* anna = nullptr;
      for (TripMember* tm : t.alps->tripMembers()) {
        if (tm->member() && tm->member()->name() == "Anna") anna = tm;
      }
      ASSERT_TRUE(t.event([&] {
        addPayerToExpense(anna, editor->expense.get(), editor->context().get())->setAmount(foundation::Decimal(12));
        return uikit::Driver::Result::ok();
      }));
      t.tap(editor->saveButton);
    },
    [](ListAddFlowTest&) {},
    [](const coredata::ManagedObject& o) { return static_cast<const Expense&>(o).name().value_or(""); },
    [](ListAddFlowTest& t) {
      return t.storedWhere<Expense>([](const Expense& e) { return e.name(); });
    },
};

const ListFlow kTripMembers{
    "MembersOfATrip",
    [](ListAddFlowTest& t) -> std::shared_ptr<CoreDataTableViewController> {
      auto editor = t.openAlpsEditor();
      EXPECT_TRUE(editor);
      if (!editor) return nullptr;
      t.select(*editor, IndexPath(TripDetailsViewController::kMembersSection, 0));
      return t.top<TripMembersViewController>();
    },
    openFirstAndCancel<MemberDetailsController>,
    [](ListAddFlowTest& t, CoreDataTableViewController& list) {
      auto menu = std::dynamic_pointer_cast<TripMembersFABMenuController>(list.parentViewController()->shared_from_this());
      ASSERT_TRUE(menu);
      t.tap(menu->fabButton);
      t.tap(menu->addNewMenuButton->fabButton());
      ASSERT_TRUE(t.top<MemberDetailsController>());
    },
    [](ListAddFlowTest& t) { t.tap(t.top<MemberDetailsController>()->cancelButton); },
    [](ListAddFlowTest& t, const std::string& name) {
      auto editor = t.top<MemberDetailsController>();
      ASSERT_TRUE(t.retype(editor->nameTextField, name));
      ASSERT_TRUE(t.retype(editor->weightTextField, "1"));
      t.tap(editor->doneButton);
    },
    // The trip editor below stores the trip's members.
    [](ListAddFlowTest& t) {
      auto list = t.top<TripMembersViewController>();
      auto menu = std::dynamic_pointer_cast<TripMembersFABMenuController>(list->parentViewController()->shared_from_this());
      t.tap(menu->doneButton);
      auto editor = t.top<TripDetailsViewController>();
      ASSERT_TRUE(editor);
      t.tap(editor->saveButton);
    },
    [](const coredata::ManagedObject& o) {
      const Member* member = static_cast<const TripMember&>(o).member();
      return member ? member->name().value_or("") : "";
    },
    [](ListAddFlowTest& t) {
      return t.storedWhere<TripMember>([](const TripMember& tm) -> std::optional<std::string> {
        if (!tm.trip() || tm.trip()->name() != "Alps" || !tm.member()) return std::nullopt;
        return tm.member()->name();
      });
    },
};

const ListFlow kGroups{
    "Groups",
    [](ListAddFlowTest& t) -> std::shared_ptr<CoreDataTableViewController> {
      auto members = t.openMembers();
      EXPECT_TRUE(members);
      if (!members) return nullptr;
      t.select(*members, IndexPath(0, 0));
      auto member = t.top<MemberDetailsController>();
      EXPECT_TRUE(member);
      if (!member) return nullptr;
      t.select(*member, IndexPath(MemberDetailsController::kGroupSection, 0));
      auto picker = t.top<GroupSelectController>();
      EXPECT_TRUE(picker);
      if (!picker) return nullptr;
      t.tap(picker->manageGroupsButton);
      return t.top<GroupManagementController>();
    },
    openFirstAndCancel<GroupDetailsController>,
    [](ListAddFlowTest& t, CoreDataTableViewController&) {
      t.tap(t.top<GroupManagementController>()->addButton);
      ASSERT_TRUE(t.top<GroupDetailsController>());
    },
    [](ListAddFlowTest& t) { t.tap(t.top<GroupDetailsController>()->cancelButton); },
    [](ListAddFlowTest& t, const std::string& name) {
      auto editor = t.top<GroupDetailsController>();
      ASSERT_TRUE(t.retype(editor->groupNameTextField, name));
      t.tap(editor->doneButton);
    },
    [](ListAddFlowTest&) {},
    [](const coredata::ManagedObject& o) { return static_cast<const Group&>(o).name().value_or(""); },
    [](ListAddFlowTest& t) { return t.storedNames<Group>(); },
};

TEST_P(ListAddFlowTest, ACancelledAddLeavesTheListAsTheStoreHoldsItAndTheNextAddIsSaved) {
  const ListFlow& flow = GetParam();
  auto list = flow.show(*this);
  ASSERT_TRUE(list);
  const auto before = flow.stored(*this);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(rowNames(*list), before);

  flow.openItemAndLeave(*this, *list);
  EXPECT_EQ(top<CoreDataTableViewController>(), list);
  flow.add(*this, *list);
  flow.cancel(*this);
  EXPECT_EQ(top<CoreDataTableViewController>(), list);
  EXPECT_EQ(rowNames(*list), before) << "after Add, Cancel";

  flow.add(*this, *list);
  flow.nameAndSave(*this, "Lima");
  EXPECT_EQ(top<CoreDataTableViewController>(), list);
  auto after = before;
  after.push_back("Lima");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(rowNames(*list), after) << "after Add, a name, Save";
  flow.store(*this);
  EXPECT_EQ(flow.stored(*this), after);
  EXPECT_EQ(storeFaults(), "");
}

INSTANTIATE_TEST_SUITE_P(Lists, ListAddFlowTest, ::testing::Values(kTrips, kExpenses, kTripMembers, kGroups),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallify::testing
