/*
 * Shows one party's details as a sectioned table. viewDidLoad registers a factory for each cell
 * identifier, then loads the four lists and titles the bar. The table callbacks all go through
 * listSize, so an empty list gets one placeholder row, and configureCell dequeues by identifier
 * and fills the row. Figures come from an ExpenseTotalsCache that is kept between rows and
 * replaced when the party's context reports a new release count.
 */
#include "screens/reports/ReportDetailsViewController.h"

#include "model/AmountFormatter.h"
#include "model/Currency.h"
#include "model/Debtor.h"
#include "model/Expense.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "screens/expenses/ExpenseNameText.h"
#include "screens/reports/ExpenseDateOrder.h"
#include "screens/reports/ReportDetailsCells.h"
#include "screens/reports/ReportsViewController.h"

namespace tallify {

namespace {

// Upcasts to the base cell so every cell type fits the table's single factory signature; the
// table's identifier becomes the reuse identifier.
template <class Cell>
void registerCell(uikit::UITableView& table, const char* identifier) {
  table.registerCellFactory(identifier, [](const std::string& id) {
    return std::static_pointer_cast<uikit::UITableViewCell>(
        uikit::make<Cell>(uikit::UITableViewCellStyle::Default, id));
  });
}

// Empty for a null trip member, a member that is missing, or a member without a name.
std::string memberName(const TripMember* tripMember) {
  const Member* member = tripMember ? tripMember->member() : nullptr;
  return member ? member->name().value_or("") : "";
}

}  // namespace

ReportDetailsViewController::ReportDetailsViewController() : cache_(std::make_unique<ExpenseTotalsCache>()) {}
ReportDetailsViewController::~ReportDetailsViewController() = default;

void ReportDetailsViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  auto table = tableView();
  registerCell<DebtorInfoCell>(*table, DebtorInfoCellName);
  registerCell<PaidForCell>(*table, PaidForCellName);
  registerCell<ParticipationDetailsCell>(*table, ParticipationDetailsCellName);
  table->registerCellFactory(NoneCellName, [](const std::string& id) {
    return uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, id);
  });
  // The factories are registered before the lists load, so any row the table asks for can be
  // dequeued.
  loadDetails();
  prepareNavigationItem();
}

void ReportDetailsViewController::loadDetails() {
  auto party = debtor.lock();
  // Without a party the lists stay empty and no date formatter is made, so every list section
  // shows only its placeholder row.
  if (!party) return;
  auto t = trip.lock();
  // Each list is sorted first, then holdEach keeps every row as a shared_ptr held by the list.
  participatedIn = coredata::holdEach(sortedByExpenseDate(party->getParticipatedInExpensesforTrip(t.get())));
  paidFor = coredata::holdEach(sortedByExpenseDate(party->getPaidForExpensesforTrip(t.get())));
  paidForRepayments = coredata::holdEach(sortedByExpenseDate(party->getPaidRepaymentsforTrip(t.get())));
  receivedInRepayments = coredata::holdEach(sortedByExpenseDate(party->getReceivedInRepaymentsforTrip(t.get())));
  dateFormatter.emplace();
  dateFormatter->setDateStyle(foundation::DateFormatter::Style::Short);
  dateFormatter->setTimeStyle(foundation::DateFormatter::Style::None);
  tableView()->setTableHeaderView(
      uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, uikit::UIScreen::bounds().size.width, 0.01)));
  navigationItem()->title = party->name().value_or("");
}

void ReportDetailsViewController::prepareNavigationItem() {
  auto& item = navigationItem();
  auto party = debtor.lock();
  item->titleLabel()->text = party ? party->name().value_or("") : "";
  item->titleLabel()->textColor = material::Color::white;
  item->detailLabel()->textColor = material::Color::white;
  item->backButton()->tintColor = material::Color::white;
}

// The header section and any index past the lists count as empty.
size_t ReportDetailsViewController::listSize(size_t section) const {
  switch (section) {
    case kPaidFor: return paidFor.size();
    case kPaidForRepayments: return paidForRepayments.size();
    case kReceivedInRepayments: return receivedInRepayments.size();
    case kParticipatedIn: return participatedIn.size();
    default: return 0;
  }
}

size_t ReportDetailsViewController::numberOfSectionsInTableView(uikit::UITableView&) { return kSections; }

// The header has one row; a list of 3 gives 3 rows, and an empty list gives 1 placeholder row.
size_t ReportDetailsViewController::numberOfRowsInSection(uikit::UITableView&, size_t section) {
  if (section == kHeader) return 1;
  const size_t size = listSize(section);
  return size == 0 ? 1 : size;
}

std::optional<std::string> ReportDetailsViewController::titleForHeaderInSection(uikit::UITableView&,
                                                                                size_t section) {
  switch (section) {
    case kPaidFor: return foundation::localizedString("CALCULATIONS_PAID_FOR");
    case kPaidForRepayments: return foundation::localizedString("CALCULATIONS_REPAYMENTS");
    case kReceivedInRepayments: return foundation::localizedString("CALCULATIONS_RECEIVED_REPAYMENTS");
    case kParticipatedIn: return foundation::localizedString("CALCULATIONS_DEBT");
    default: return std::nullopt;
  }
}

// Heights follow the row kinds: 142 for the header, 44 for a placeholder, 82 for a list row.
std::optional<double> ReportDetailsViewController::heightForRowAtIndexPath(uikit::UITableView&,
                                                                           const uikit::IndexPath& indexPath) {
  if (indexPath.section == kHeader) return kHeaderRowHeight;
  return listSize(indexPath.section) == 0 ? kNoneRowHeight : kListRowHeight;
}

std::shared_ptr<uikit::UITableViewCell> ReportDetailsViewController::cellForRowAtIndexPath(
    uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  // A null result means the dequeue or the cast failed; a plain cell is returned instead, so the
  // table always gets a cell.
  auto cell = configureCell(tableView, indexPath);
  return cell ? cell : uikit::make<uikit::UITableViewCell>();
}

// Empty when there is no payer, no expense, no date, or no formatter yet.
std::string ReportDetailsViewController::dateText(const Payer* payer) const {
  const Expense* expense = payer ? payer->expense() : nullptr;
  if (!expense || !expense->expenseDate() || !dateFormatter) return "";
  return dateFormatter->stringFromDate(*expense->expenseDate());
}

// A null party or context counts as release count 0. Example: a cache made at count 5 is kept
// while the count stays 5 and replaced once it reads 7. The cache made in the constructor starts
// at 0, so it is reused while the context still reports 0.
ExpenseTotalsCache* ReportDetailsViewController::totalsCache(const Debtor* party) {
  const coredata::ManagedObjectContext* context = party ? party->managedObjectContext() : nullptr;
  const uint64_t releases = context ? context->releaseCount() : 0;
  if (!cache_ || releases != cacheReleaseCount_) {
    cache_ = std::make_unique<ExpenseTotalsCache>();
    cacheReleaseCount_ = releases;
  }
  return cache_.get();
}

std::shared_ptr<uikit::UITableViewCell> ReportDetailsViewController::configureCell(
    uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  auto party = debtor.lock();
  auto t = trip.lock();
  auto currency = reportCurrency.lock();
  // Fetched once per cell before any branch, so the header and list rows share one cache.
  ExpenseTotalsCache* totals = totalsCache(party.get());
  const size_t section = indexPath.section;
  const size_t row = indexPath.row;

  if (section == kHeader) {
    auto cell = std::dynamic_pointer_cast<DebtorInfoCell>(tableView.dequeueReusableCellWithIdentifier(DebtorInfoCellName));
    if (!cell) return nullptr;
    cell->debtorNameLabel->text = party ? party->name().value_or("") : "";
    // A formatting failure yields an empty label instead of an error.
    auto amount = [&](foundation::Decimal value) {
      return AmountFormatter::formatAmount(value, currency.get()).value_or("");
    };
    cell->debtorAmountLabel->text = party ? amount(party->getTotalAmountIn(currency.get(), t.get(), totals)) : "";
    cell->debtorPaidLabel->text = party ? amount(party->getAmountPaidIn(currency.get(), t.get(), totals)) : "";
    cell->debtorSpentLabel->text =
        party ? amount(party->getAmountParticipatedIn(currency.get(), t.get(), totals)) : "";
    // The header icon depends on whether the party is a Group.
    const bool isGroup = dynamic_cast<Group*>(party.get()) != nullptr;
    cell->debtorImageView->image =
        uikit::UIImage::imageNamed(isGroup ? ReportsViewController::kGroupImage : ReportsViewController::kMemberImage);
    return cell;
  }

  // Checked before any list is indexed, so row 0 of an empty list never reads an empty vector.
  if (listSize(section) == 0) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(NoneCellName);
    if (!cell) return nullptr;
    cell->textLabel()->text = foundation::localizedString("CALCULATIONS_NONE");
    return cell;
  }

  if (section == kPaidFor || section == kPaidForRepayments) {
    auto cell = std::dynamic_pointer_cast<PaidForCell>(tableView.dequeueReusableCellWithIdentifier(PaidForCellName));
    if (!cell) return nullptr;
    // The row is within range because a non-empty list's row count equals its size.
    const Payer* payer = section == kPaidFor ? paidFor[row].get() : paidForRepayments[row].get();
    const Expense* expense = payer->expense();
    Currency* paidIn = payer->currency();
    cell->expenseNameLabel->setNamedText(expenseNameText(expense));
    cell->expenseDateLabel->text = dateText(payer);
    cell->payerLabel->text = memberName(payer->tripMember());
    // The currency pointers are compared by identity; the original amount appears in parentheses
    // only when it was paid in a currency other than the report's.
    cell->paidAmountLabel->text =
        paidIn == currency.get() ? "" : "(" + AmountFormatter::formatAmount(payer->amount(), paidIn).value_or("") + ")";
    // Converts with the expense's trip, or with no trip when the payer has no expense.
    const auto converted = Currency::convertToAnotherCurrencyFor(expense ? expense->trip() : nullptr, paidIn,
                                                                 currency.get(), payer->amount());
    cell->paidAmountInMainCurrencyLabel->text = AmountFormatter::formatAmount(converted, currency.get()).value_or("");
    // Set on every row: a reused cell must not carry the icon into the other section.
    cell->expenseIcon->image =
        section == kPaidForRepayments ? uikit::UIImage::imageNamed(kTransferIcon) : nullptr;
    return cell;
  }

  // Only the participation and received-repayment sections reach this point.
  auto cell = std::dynamic_pointer_cast<ParticipationDetailsCell>(
      tableView.dequeueReusableCellWithIdentifier(ParticipationDetailsCellName));
  if (!cell) return nullptr;
  const Participant* participant = section == kParticipatedIn ? participatedIn[row].get() : receivedInRepayments[row].get();
  const Expense* expense = participant->expense();
  cell->expenseNameLabel->setNamedText(expenseNameText(expense));
  cell->expenseDateLabel->text =
      expense && expense->expenseDate() && dateFormatter ? dateFormatter->stringFromDate(*expense->expenseDate()) : "";
  // Without a report currency the share is left blank.
  cell->participatedInAmountLabel->text = currency ? participant->participantShareText(currency.get(), totals) : "";
  cell->memberNameLabel->text = memberName(participant->tripMember());
  // Only received repayments get the transfer icon; it is cleared on every other row for the same
  // reuse reason.
  cell->expenseIcon->image = section == kReceivedInRepayments ? uikit::UIImage::imageNamed(kTransferIcon) : nullptr;
  return cell;
}

}  // namespace tallify
