#pragma once

#include <memory>
#include <optional>

#include "platform/coredata/HeldObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/material/Card.h"
#include "screens/expenses/ExpenseCell.h"
#include "screens/expenses/ExpenseDetailsViewControllerDelegate.h"
#include "screens/expenses/ExpenseEmptyCardService.h"
#include "screens/expenses/SuggestedPayerMemo.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/ExpenseListService.h"

namespace tallify {

class Trip;

// The expense tab's list: a trip's expenses and repayments, one section per local day (the
// newest first), newest first within a day. A tap opens the expense in the editor
// ("editExpense"), a swipe deletes it and saves; an empty trip shows a card saying how to
// add one. While the editor is open the list ignores change reports and reloads when the
// editor closes.
class ExpensesViewController : public CoreDataTableViewController,
                               public TripScreen,
                               public ExpenseDetailsViewControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(ExpensesViewController, CoreDataTableViewController)

 public:
  static constexpr const char* kCellReuseIdentifier = "ExpenseCell";
  static constexpr const char* kSegueAddExpense = "addExpense";
  static constexpr const char* kSegueEditExpense = "editExpense";
  static constexpr const char* kSegueCalculations = "calculations";
  static constexpr const char* kSegueManageMembers = "manageMembers";
  static constexpr double kEmptyCardSideMargin = 20;
  // The error domain of a row asked for outside the fetched data.
  static constexpr const char* kIndexPathErrorDomain = "ExpensesViewControllerValidateIndexPath";

  coredata::HeldObject<Trip> trip;
  std::shared_ptr<ExpenseEmptyCardService> service;
  std::shared_ptr<material::Card> emptyCard;
  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  bool isEmpty = true;
  std::optional<foundation::DateFormatter> dateFormatter;
  // The payers header's suggestion, kept for every editor this list opens; the application's
  // wiring gives every list the same one, so a trip opened again finds it made.
  std::shared_ptr<SuggestedPayerMemo> suggestedPayerMemo = std::make_shared<SuggestedPayerMemo>();

  void setTrip(std::weak_ptr<Trip> t) override { trip = std::move(t); }

  // --- Set-up ----------------------------------------------------------------------------------
  // Builds the empty card, takes the view context, sets the edit button (unless empty), the
  // short date formatter and the fetch ("Expense" of `trip`, newest first, sections by
  // "expensDateTimeTrimmed"). A missing trip is a programming error.
  void viewDidLoad() override;
  // Titles the navigation item with the trip's name.
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // Reloads the table for the new size.
  void viewWillTransitionToSize(uikit::Size size, uikit::UIViewControllerTransitionCoordinator& coordinator) override;

  // --- What it shows -------------------------------------------------------------------------
  // The fetched sections; with none the empty card becomes the table's background and
  // the edit button goes.
  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  void willDisplayCell(uikit::UITableView& tableView, uikit::UITableViewCell& cell,
                       const uikit::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override {
    return ExpenseCell::kRowHeight;
  }
  std::optional<double> heightForFooterInSection(uikit::UITableView&, size_t) override { return 0.01; }
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView&, size_t) override {
    return uikit::make<uikit::UIView>();
  }
  bool canMoveRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return false; }
  bool canEditRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return !isEmpty; }

  // True when the fetched data has a row at `indexPath`; otherwise records an error
  // (domain kIndexPathErrorDomain, code 1, "indexPath" = "section:%d, row:%d") with the
  // crash reporter and answers false.
  [[nodiscard]] bool validateIndexPath(const uikit::IndexPath& indexPath);

  // --- What a tap does -----------------------------------------------------------------------
  // Deletes the expense at the row and saves (see makeDirectChange). A deletion whose save
  // fails is taken back at once, the row stays, and the alert says the expense was not
  // deleted and why (UIHelper::showChangeNotMade).
  void commitEditingStyle(uikit::UITableView& tableView, uikit::UITableViewCellEditingStyle editingStyle,
                          const uikit::IndexPath& indexPath) override;
  void addExpenseToTrip();
  void done();
  // "addExpense"/"editExpense": hands the editor the trip, itself as delegate and (edit)
  // the selected expense, suspending change tracking. "calculations": the report's trip.
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;

  // --- The editor's outcomes ---------------------------------------------------------------
  void expenseDetailsControllerDidSave() override;
  // Also refetches (a failure is written to standard error).
  void expenseDetailsControllerDidCancel() override;

 private:
  void warmSuggestedPayer();
  void updateEditButton();
};

}  // namespace tallify
