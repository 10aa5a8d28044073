/*
 * Lists the payments that would settle the trip in the report currency and books a chosen one as a
 * repayment. computeSuggestions fills suggestedTransactions, which the rows read by index. A row's
 * button runs applyTransactionAt, which opens confirmTransaction's sheet, and the sheet's action
 * runs bookTransaction. bookTransaction inserts the repayment through makeTransferExpense and
 * saves, then shows showTransactionCreated or a failure. Each booking outcome leads to
 * showSuggestions recomputing the list, either at once or at its alert's OK. Trip and currency are
 * held as HeldObject, so each step locks and rechecks them.
 */
#include "screens/reports/SuggestedTransactionsViewController.h"

#include "model/AmountFormatter.h"
#include "model/Currency.h"
#include "model/Debtor.h"
#include "model/Expense.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Factories.h"
#include "model/Settlement.h"
#include "model/Trip.h"
#include "platform/foundation/NamedText.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITableView.h"
#include "screens/reports/SuggestedTransactionCell.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/DoneViewControllerDelegate.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;

void SuggestedTransactionsViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  // Rows are made as SuggestedTransactionCell, which cellForRowAtIndexPath checks before
  // configuring.
  tableView()->registerCellFactory(TransactionCellName, [](const std::string& id) {
    return std::static_pointer_cast<uikit::UITableViewCell>(
        uikit::make<SuggestedTransactionCell>(uikit::UITableViewCellStyle::Default, id));
  });
  // With the trip already gone, nothing is computed here.
  if (!trip.expired()) computeSuggestions();
  tableView()->setTableFooterView(uikit::make<uikit::UIView>());
  prepareNavigationItem();
}

void SuggestedTransactionsViewController::computeSuggestions() {
  auto t = trip.lock();
  auto currency = reportCurrency.lock();
  // A missing trip or currency empties the list, so a screen reached without a report currency
  // shows no rows.
  if (!t || !currency) {
    suggestedTransactions.clear();
    return;
  }
  // A fresh cache is made for each computation, and nothing from an earlier computation is reused.
  ExpenseTotalsCache cache;
  suggestedTransactions = tallify::suggestedTransactions(Debtor::settledThreshold(), currency.get(), t.get(), &cache);
}

void SuggestedTransactionsViewController::prepareNavigationItem() {
  auto& item = navigationItem();
  item->titleLabel()->text = localizedString("SUGGESTED_TRANSACTIONS_TITLE");
  item->titleLabel()->textColor = material::Color::white;
  item->detailLabel()->textColor = material::Color::white;
  item->backButton()->tintColor = material::Color::white;
}

void SuggestedTransactionsViewController::viewDidAppear(bool animated) {
  uikit::UITableViewController::viewDidAppear(animated);
  // The bar's title is the trip's name, set each time the screen appears.
  if (auto t = trip.lock()) navigationItem()->title = t->name().value_or("");
}

void SuggestedTransactionsViewController::viewWillDisappear(bool animated) {
  uikit::UITableViewController::viewWillDisappear(animated);
  // The report tab's doneViewControllerDidClose reloads it, which resets its currency to the
  // trip's main one and takes in any repayment booked here.
  if (auto d = delegate.lock()) d->doneViewControllerDidClose(*this);
}

void SuggestedTransactionsViewController::viewWillTransitionToSize(
    uikit::Size size, uikit::UIViewControllerTransitionCoordinator& coordinator) {
  uikit::UITableViewController::viewWillTransitionToSize(size, coordinator);
  if (isViewLoaded()) tableView()->reloadData();
}

size_t SuggestedTransactionsViewController::numberOfRowsInSection(uikit::UITableView&, size_t) {
  return suggestedTransactions.size();
}

std::optional<double> SuggestedTransactionsViewController::heightForRowAtIndexPath(uikit::UITableView&,
                                                                                   const uikit::IndexPath&) {
  return kRowHeight;
}

std::optional<double> SuggestedTransactionsViewController::heightForFooterInSection(uikit::UITableView&, size_t) {
  return kFooterHeight;
}

std::shared_ptr<uikit::UIView> SuggestedTransactionsViewController::viewForFooterInSection(uikit::UITableView&,
                                                                                          size_t) {
  return uikit::make<uikit::UIView>();
}

std::shared_ptr<uikit::UITableViewCell> SuggestedTransactionsViewController::cellForRowAtIndexPath(
    uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(TransactionCellName);
  // A dequeued cell of another class is replaced by an empty plain cell, so
  // configureTransactionCell's static_cast only ever sees a SuggestedTransactionCell.
  if (!std::dynamic_pointer_cast<SuggestedTransactionCell>(cell)) return uikit::make<uikit::UITableViewCell>();
  configureTransactionCell(*cell, indexPath.row);
  return cell;
}

namespace {

// Who pays whom: "Ann pays Ben", each name marked as a name.
foundation::NamedText whoPaysWhom(const DebtTransaction& transaction) {
  // A missing party reads as an empty name.
  auto nameOf = [](const std::shared_ptr<Debtor>& party) { return party ? party->name().value_or("") : ""; };
  return foundation::localizedNamedTextWithFormat(
      "SUGGESTED_TRANSACTIONS_ROW_TITLE", {foundation::NamedText::name(nameOf(transaction.fromMember())),
                                           foundation::NamedText::name(nameOf(transaction.toMember()))});
}

std::string amountText(const DebtTransaction& transaction) {
  // The amount is shown in the transaction's own currency.
  return AmountFormatter::formatAmount(transaction.amount(), transaction.currency().get()).value_or("");
}

}  // namespace

void SuggestedTransactionsViewController::configureTransactionCell(uikit::UITableViewCell& plain, size_t row) {
  auto& cell = static_cast<SuggestedTransactionCell&>(plain);
  // A row beyond the list leaves the reused cell showing its previous content.
  if (row >= suggestedTransactions.size()) return;
  const DebtTransaction& transaction = suggestedTransactions[row];
  // Who pays whom reads in the interface's direction whatever the names' own.
  cell.fromDebtorLabel->setNamedText(whoPaysWhom(transaction));
  cell.amountLabel->text = amountText(transaction);
  cell.applyButton->tintColor = material::Color::white;
  cell.applyButton->setTitle("");
  cell.applyButton->pulseColor = material::Color::white;
  cell.applyButton->depthPreset = material::DepthPreset::depth1;
  // The button carries the row index, not the payment, and applyTransactionAt looks the payment up
  // when tapped.
  cell.onApply = uikit::weakAction(*this, &SuggestedTransactionsViewController::applyTransactionAt, row);
}

void SuggestedTransactionsViewController::applyTransactionAt(size_t row) {
  // The index is checked again because the list may have been recomputed since the cell was
  // configured.
  if (row < suggestedTransactions.size()) confirmTransaction(suggestedTransactions[row]);
}

void SuggestedTransactionsViewController::confirmTransaction(const DebtTransaction& transaction) {
  auto sheet = uikit::UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                                  uikit::UIAlertControllerStyle::ActionSheet);
  // The sheet shows no title, as on the phone; its actions alone would not say which payment
  // it books to someone who hears it.
  sheet->accessibilityLabel = foundation::localizedStringWithFormat(
      "ACCESSIBILITY_BOOK_PAYMENT", {whoPaysWhom(transaction).text(), amountText(transaction)});
  sheet->addAction(
      uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_CANCEL"), uikit::UIAlertActionStyle::Cancel, {}));
  sheet->addAction(uikit::UIAlertAction::actionWithTitle(
      localizedString("CALCULATIONS_PERFORM_MONEY_TRANSFER"), uikit::UIAlertActionStyle::Default,
      uikit::weakAction(*this, &SuggestedTransactionsViewController::bookTransaction, transaction)));
  presentViewController(sheet, true);
}

void SuggestedTransactionsViewController::bookTransaction(const DebtTransaction& transaction) {
  auto services = AppServices::shared();
  auto context = services ? services->viewContext() : nullptr;
  auto t = trip.lock();
  std::shared_ptr<Expense> repayment =
      t && context ? makeTransferExpense(t.get(), transaction, std::nullopt, nullptr, context.get()) : nullptr;
  if (!repayment) {
    // Nothing was inserted. A store with no room for the repayment's rows refuses the save
    // that would book it, saying why; otherwise say that it was not booked, saving nothing.
    // Either way show what the trip now suggests.
    foundation::Error refused;
    // A non-null context means services exists, so trySaveContext is reached only then; it runs
    // here only to get the store's reason, and a save that succeeds anyway falls through to the
    // generic failure alert.
    if (context && !context->tableWithoutRoom().empty() && !services->trySaveContext(&refused)) {
      showSuggestions();
      showNotBooked(refused);
      return;
    }
    // The generic failure alert, whose OK recomputes the list.
    auto alert = uikit::UIAlertController::alertControllerWithTitle(
        localizedString("CALCULATIONS_MONEY_TRANSFER_FAILED"), std::nullopt, uikit::UIAlertControllerStyle::Alert);
    alert->addAction(uikit::UIAlertAction::actionWithTitle(
        localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default,
        uikit::weakAction(*this, &SuggestedTransactionsViewController::showSuggestions)));
    presentViewController(alert, true);
    return;
  }
  // Saved before anything is said, so that "booked" is said only of a repayment the store
  // holds. One that cannot be saved goes again at once: no later save writes it, and the
  // list still suggests the payment.
  if (foundation::Error failure; !services->trySaveContext(&failure)) {
    withdrawExpense(*repayment);
    // The list is recomputed before the alert, so it is already current beneath it.
    showSuggestions();
    showNotBooked(failure);
    return;
  }
  showTransactionCreated();
}

void SuggestedTransactionsViewController::showNotBooked(const foundation::Error& failure) {
  const auto notBooked = foundation::NamedText::words(localizedString("CALCULATIONS_MONEY_TRANSFER_NOT_BOOKED"));
  UIHelper::showChangeNotMade(*this, notBooked, failure);
}

void SuggestedTransactionsViewController::showTransactionCreated() {
  auto alert = uikit::UIAlertController::alertControllerWithTitle(
      localizedString("CALCULATIONS_MONEY_TRANSFER_CREATED"), localizedString("CALCULATIONS_MONEY_TRANSFER"),
      uikit::UIAlertControllerStyle::Alert);
  // Only the OK recomputes the list, so the booked payment stays listed until the alert is
  // dismissed.
  alert->addAction(uikit::UIAlertAction::actionWithTitle(
      localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default,
      uikit::weakAction(*this, &SuggestedTransactionsViewController::showSuggestions)));
  presentViewController(alert, true);
}

void SuggestedTransactionsViewController::showSuggestions() {
  // The whole list is rebuilt from the trip, so every row index may now name another payment.
  computeSuggestions();
  tableView()->reloadData();
}

}  // namespace tallify
