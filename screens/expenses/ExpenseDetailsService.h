#pragma once

#include <memory>

namespace tallify {

class CoreDataTableViewController;
class Expense;
class ExpenseDetailsViewControllerDelegate;
class SuggestedPayerMemo;
class Trip;

// What the expense editor takes from the screen that opens it. The editor's controller (the
// root of the scene "ExpenseDetailsNavigationController") adopts it.
class ExpenseDetailsEditing {
 public:
  virtual ~ExpenseDetailsEditing() = default;
  virtual void setTrip(Trip* trip) = 0;
  // The expense to edit; nullptr for a new one.
  virtual void setExpense(Expense* expense) = 0;
  virtual void setDelegate(std::weak_ptr<ExpenseDetailsViewControllerDelegate> delegate) = 0;
  // The opener's memo of the payers header's suggestion, shared by the editors it opens;
  // an editor handed none keeps its own.
  virtual void setSuggestedPayerMemo(std::shared_ptr<SuggestedPayerMemo>) {}
};

// Opens the expense editor.
class ExpenseDetailsService {
 public:
  ExpenseDetailsService() = delete;

  static constexpr const char* kStoryboardName = "Expense";
  static constexpr const char* kSceneIdentifier = "ExpenseDetailsNavigationController";

  // Makes the scene "ExpenseDetailsNavigationController" of "Expense" (a navigation
  // controller around the editor); when its first child adopts ExpenseDetailsEditing, hands
  // it `trip`, `expense` (nullptr: a new one) and `presenter` as its delegate when the
  // presenter adopts ExpenseDetailsViewControllerDelegate (and the trip list's memo of the
  // payers' suggestion when the presenter is an ExpensesViewController), suspends the
  // presenter's change tracking and presents the editor modally from it, animated.
  // Otherwise nothing happens.
  static void presentExpenseEditor(CoreDataTableViewController& presenter, Trip* trip, Expense* expense);
};

}  // namespace tallify
