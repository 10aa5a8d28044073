#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/coredata/HeldObject.h"
#include "model/DebtTransaction.h"
#include "platform/uikit/UITableViewController.h"

namespace tallify {

class Currency;
class DoneViewControllerDelegate;
class Trip;

// The payments that would settle a trip in the report currency, each with a button that
// books it as a repayment: a confirmation sheet, the repayment inserted and saved, an alert
// saying it was booked, and at its OK the list computed anew.
//
// A booking is never reported as done when it was not: when the model cannot make the
// repayment (a party has left the trip) the alert says it failed and nothing is saved; when
// the save fails, the repayment just inserted is taken out again at once (so no later save
// writes it), the list is computed anew (the payment still suggested), and the alert says
// the payment was not booked, with the store's reason (UIHelper::showChangeNotMade).
// Leaving the screen tells `delegate` (the report tab reloads). Main thread only.
class SuggestedTransactionsViewController : public uikit::UITableViewController {
  TALLIFY_CONTROLLER_CLASS(SuggestedTransactionsViewController, uikit::UITableViewController)

 public:
  static constexpr const char* TransactionCellName = "TransactionCell";
  static constexpr double kRowHeight = 100;
  static constexpr double kFooterHeight = 0.01;

  coredata::HeldObject<Trip> trip;
  std::vector<DebtTransaction> suggestedTransactions;
  std::weak_ptr<DoneViewControllerDelegate> delegate;
  coredata::HeldObject<Currency> reportCurrency;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewWillTransitionToSize(uikit::Size size, uikit::UIViewControllerTransitionCoordinator& coordinator) override;

  // The bar's title label "SUGGESTED_TRANSACTIONS_TITLE", white.
  virtual void prepareNavigationItem();
  // The sheet: "COMMON_CANCEL" or "CALCULATIONS_PERFORM_MONEY_TRANSFER".
  virtual void confirmTransaction(const DebtTransaction& transaction);
  // The alert after a booking the store holds; its OK computes the list anew.
  virtual void showTransactionCreated();

  // Books the suggestion of `row` (through the sheet).
  void applyTransactionAt(size_t row);

  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(uikit::UITableView& tableView,
                                                const uikit::IndexPath& indexPath) override;
  std::optional<double> heightForFooterInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView& tableView, size_t section) override;

 private:
  void computeSuggestions();
  // Computes the suggestions anew and shows them.
  void showSuggestions();
  void bookTransaction(const DebtTransaction& transaction);
  // The alert of a booking whose save failed (`failure`), taken back.
  void showNotBooked(const foundation::Error& failure);
  void configureTransactionCell(uikit::UITableViewCell& cell, size_t row);
};

}  // namespace tallify
