#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/Expense.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "platform/location/LocationManager.h"
#include "platform/material/NavigationController.h"
#include "platform/uikit/UIKit.h"
#include "screens/expenses/ExpenseDetailsController.h"
#include "screens/expenses/ExpenseDetailsService.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "tests/screens/trips/ScreensTestSupport.h"

namespace tallify::testing {

// Stands in for the device's position: keeps each request until the test answers it.
class FakeLocationSource : public location::LocationSource {
 public:
  std::vector<location::LocationCompletion> pending;
  void locate(location::LocationCompletion completion) override { pending.push_back(std::move(completion)); }
  void answer(const location::LocationResult& result) {
    for (auto& completion : pending) completion(result);
    pending.clear();
  }
};

// Stands in for the expense list: a list that hears the editor's outcome, and whether the
// editor was still shown at the time.
class RecordingExpenseList : public CoreDataTableViewController, public ExpenseDetailsViewControllerDelegate {
 public:
  std::vector<std::string> events;
  void expenseDetailsControllerDidSave() override { record("save"); }
  void expenseDetailsControllerDidCancel() override { record("cancel"); }

 private:
  void record(const std::string& what) { events.push_back(what + (presentedViewController() ? "/open" : "/closed")); }
};

// The expense editor over a store, opened from a recording list with the service the
// per-trip screen uses and driven with uikit::Driver. Trip "Rome" in EUR with the members
// Anna and Bert and the currency USD (1 EUR = 1.1 USD) is saved before each test. The
// position comes from a fake source. Formats of the string table fill their arguments in.
class ExpenseEditorTest : public StoreScreensTest {
 protected:
  std::shared_ptr<RecordingExpenseList> list = std::make_shared<RecordingExpenseList>();
  std::shared_ptr<material::NavigationController> root;
  std::unique_ptr<uikit::Driver> driver;
  std::shared_ptr<ExpenseDetailsController> editor;
  std::shared_ptr<FakeLocationSource> places = std::make_shared<FakeLocationSource>();
  Trip* trip = nullptr;
  TripMember* anna = nullptr;
  TripMember* bert = nullptr;
  Currency* usd = nullptr;

  void SetUp() override {
    StoreScreensTest::SetUp();
    env.setStringTable(std::make_shared<foundation::StringTable>(std::map<std::string, std::string, std::less<>>{
        {"EXPENSE_TOTAL", "Total %@"},
        {"EXPENSES_WHO_PAID_WITH_SUGGESTED", "Who paid, next %@"},
        {"EXPENSES_VALIDATION_DEBT_EXCEEDS_PAID", "DEBT_EXCEEDS_PAID %@"},
        {"EXPENSES_VLIDATION_PAID_EXCEEDS_DEBT", "PAID_EXCEEDS_DEBT %@"},
        {"COMMON_SAVE_FAILED", "failed"},
        {"COMMON_CHANGE_NOT_MADE", "%@; failed"}}));
    using uikit::UIStoryboard;
    UIStoryboard::registerScene("Expense", "ExpenseDetails", [] { return std::make_shared<ExpenseDetailsController>(); });
    UIStoryboard::registerNavigationScene("Expense", "ExpenseDetailsNavigationController", "ExpenseDetails",
                                          [](std::shared_ptr<uikit::UIViewController> r) -> std::shared_ptr<uikit::UIViewController> {
                                            return std::make_shared<material::NavigationController>(std::move(r));
                                          });
    location::LocationManager::shared().setSource(places);
    testsupport::TripBuilder b(*context, "Rome", eur);
    trip = b.trip;
    anna = b.member("Anna");
    bert = b.member("Bert");
    usd = b.currency("USD");
    b.rate(usd, "1.1");
    ASSERT_TRUE(services->services()->trySaveContext());
    root = std::make_shared<material::NavigationController>(list);
    driver = std::make_unique<uikit::Driver>(root);
  }
  void TearDown() override {
    location::LocationManager::shared().setSource(nullptr);
    StoreScreensTest::TearDown();
  }

  // Opens the editor (nullptr: a new expense) as the per-trip screen's + button does.
  void open(Expense* expense) {
    ExpenseDetailsService::presentExpenseEditor(*list, trip, expense);
    driver->runUntilIdle();
    editor = uikit::findController<ExpenseDetailsController>(list->presentedViewController());
    ASSERT_TRUE(editor);
    table()->layoutIfNeeded();
  }
  bool editorShown() const { return list->presentedViewController() != nullptr; }

  // A saved expense named `name` paid by Anna, shared by Anna and Bert.
  Expense* savedExpense(const std::string& name, const char* paid = "30") {
    auto* e = testsupport::TripBuilder(*context, trip).expense({{anna, paid}}, {{anna}, {bert}});
    e->setName(name);
    e->setComment(std::string());
    e->setExpenseDate(at(9));
    e->setCreationDate(at(8));
    EXPECT_TRUE(services->services()->trySaveContext());
    return e;
  }

  std::shared_ptr<uikit::UITableView> table() { return editor->tableView(); }
  std::shared_ptr<uikit::UITableViewCell> cell(size_t section, size_t row) {
    return editor->cellForRowAtIndexPath(*table(), uikit::IndexPath(section, row));
  }
  // The expenses of the trip the store holds, by name.
  std::vector<std::string> storedExpenseNames() {
    auto again = services->openAgain();
    std::vector<std::string> names;
    for (auto& e : again->viewContext()->fetch<Expense>(Expense::fetchRequest())) names.push_back(e->name().value_or("?"));
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace tallify::testing
