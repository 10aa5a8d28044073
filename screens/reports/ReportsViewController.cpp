/*
 * Shows a trip's report: two total lines in a table header and one row per party with its balance
 * in the report currency. reloadReport reads the title, the main currency and the parties, then
 * either works the figures out through refreshFigures or, while hidden, only marks them stale;
 * viewWillAppear and configurePartyCell (through ensureFigures) catch up on stale figures.
 * refreshFigures computes the totals and every balance with one ExpenseTotalsCache and records in
 * figuresBasis_ the context state, currency and parties they came from, which figuresCurrent
 * compares to skip repeated work. Segues hand the trip and currency to the details, suggestions
 * and currency picker screens, and the latter two call back here.
 */
#include "screens/reports/ReportsViewController.h"

#include "model/AmountFormatter.h"
#include "model/Currency.h"
#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Group.h"
#include "model/Settlement.h"
#include "model/Trip.h"
#include "model/TripSummary.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "screens/reports/ReportDetailsViewController.h"
#include "screens/reports/SuggestedTransactionsViewController.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/TripFilteredCurrenciesViewController.h"

namespace tallify {

namespace {

// Room for the two total lines: one at y 4 and one at y 32, each 28 high, so the second ends at 60
// and 4 points stay below it.
constexpr double kTotalsHeight = 64;

// A caption on the left and its amount on the right, one line of the totals above the rows.
std::shared_ptr<uikit::UILabel> addTotalLine(uikit::UIView& header, double y, const char* captionKey) {
  const double width = uikit::UIScreen::bounds().size.width;
  // The short caption takes two fifths of the line, the amount the rest, so that even a
  // trip's total of twelve digits shows whole (drawn smaller where it still would not).
  const double split = width * 2 / 5;
  auto caption = uikit::make<uikit::UILabel>(uikit::Rect::make(16, y, split - 16, 28));
  caption->text = foundation::localizedString(captionKey);
  auto amount = uikit::make<uikit::UILabel>(uikit::Rect::make(split, y, width - split - 16, 28));
  amount->textAlignment = uikit::NSTextAlignment::Right;
  amount->adjustsFontSizeToFitWidth = true;
  header.addSubview(caption);
  header.addSubview(amount);
  return amount;
}

}  // namespace

ReportsViewController::ReportsViewController() { prepareTabItem(); }

void ReportsViewController::prepareTabItem() {
  // A table screen has no tab item of its own here: the tab is drawn by the container,
  // which titles it "REPORT_TAB_TITLE" in white (ReportsNavigationController::prepare).
}

void ReportsViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  auto table = tableView();
  table->registerCellFactory(CellIdentifier, [](const std::string& id) {
    // Registered rows use the Value1 style, which has the detail label that configurePartyCell
    // fills with the balance.
    return uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Value1, id);
  });
  // The header is as wide as the screen when the view loads, and the total lines inside it take
  // their widths from the same bound.
  auto header = uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, uikit::UIScreen::bounds().size.width, kTotalsHeight));
  // The labels must exist before reloadReport below, since updateTotals returns early while either
  // is null.
  totalForEventLabel = addTotalLine(*header, 4, "REPORT_TOTAL_FOR_EVENT");
  perPersonLabel = addTotalLine(*header, 32, "REPORT_PER_PERSON");
  table->setTableHeaderView(header);
  reloadReport();
  table->setTableFooterView(uikit::make<uikit::UIView>());
}

void ReportsViewController::reloadReport() {
  auto t = trip.lock();
  if (t) navigationItem()->title = t->name().value_or("");
  // Every reload puts the report back on the trip's main currency, dropping any currency chosen in
  // the picker; with no main currency the report has none.
  reportCurrency = t && t->mainCurrency()
                       ? std::static_pointer_cast<Currency>(t->mainCurrency()->sharedFromThis())
                       : nullptr;
  debtors.clear();
  // The parties are held strongly so the rows keep them while the table shows; their order is the
  // row order and the index into balances.
  for (Debtor* party : tripParties(t.get())) {
    debtors.push_back(std::static_pointer_cast<Debtor>(party->sharedFromThis()));
  }
  // A hidden report is not drawn: its figures wait for its next showing, which may come
  // after further changes to the trip, so work done now could be thrown away.
  if (!isOnScreen()) {
    figuresStale_ = true;
  } else if (!figuresCurrent()) {
    // Shown: worked out now, unless nothing they rest on moved since they last were (the
    // tab selection that showed the report reloads it right after it appeared).
    refreshFigures();
  }
  // Before the view loads there is no table to refresh; viewDidLoad calls this once the header
  // labels exist.
  if (isViewLoaded()) tableView()->reloadData();
}

bool ReportsViewController::figuresCurrent() const {
  // No basis is kept when refreshFigures ran without a context, so such figures are never taken as
  // current.
  if (figuresStale_ || !figuresBasis_) return false;
  const auto t = trip.lock();
  const auto* context = t ? t->managedObjectContext() : nullptr;
  if (!figuresBasis_->state.isCurrent(context)) return false;
  const coredata::ObjectID currency = reportCurrency ? reportCurrency->objectID() : coredata::ObjectID();
  // Parties are compared by position, not as a set: the same parties in a new order count as a
  // change, since balances are matched to rows by index.
  if (!(currency == figuresBasis_->currency) || debtors.size() != figuresBasis_->parties.size()) return false;
  for (size_t i = 0; i < debtors.size(); ++i) {
    if (!(debtors[i]->objectID() == figuresBasis_->parties[i])) return false;
  }
  return true;
}

void ReportsViewController::viewWillAppear(bool animated) {
  uikit::UITableViewController::viewWillAppear(animated);
  // Figures that were never marked stale are kept; only a reload made while the screen was hidden
  // forces this refresh.
  if (!figuresStale_) return;
  refreshFigures();
  tableView()->reloadData();
}

void ReportsViewController::ensureFigures() {
  // Lets a row drawn before viewWillAppear still show worked-out balances.
  if (figuresStale_) refreshFigures();
}

void ReportsViewController::refreshFigures() {
  // The stale mark is cleared first, and the basis below is rebuilt from scratch, so a refresh
  // without a context leaves figuresCurrent false even though the mark is gone.
  figuresStale_ = false;
  // One cache serves both totals and every balance of this refresh, and it is dropped when the
  // method returns.
  ExpenseTotalsCache cache;
  updateTotals(&cache);
  balances.clear();
  auto t = trip.lock();
  const auto* context = t ? t->managedObjectContext() : nullptr;
  figuresBasis_.reset();
  if (context) {
    figuresBasis_ = FiguresBasis{coredata::ContextState(*context),
                                 reportCurrency ? reportCurrency->objectID() : coredata::ObjectID(), {}};
    for (const auto& party : debtors) figuresBasis_->parties.push_back(party->objectID());
  }
  std::vector<Debtor*> parties;
  for (const auto& party : debtors) parties.push_back(party.get());
  // Balances come keyed by object ID; they are laid out here in debtors order, and a party absent
  // from the result gets a default Decimal.
  const PartyBalances byParty = partyBalances(parties, reportCurrency.get(), t.get(), &cache);
  for (const auto& party : debtors) {
    auto found = byParty.find(party->objectID());
    balances.push_back(found != byParty.end() ? found->second : foundation::Decimal());
  }
}

void ReportsViewController::updateTotals(ExpenseTotalsCache* cache) {
  auto t = trip.lock();
  // Before viewDidLoad has made the labels, or without a trip, the labels keep their text.
  if (!t || !totalForEventLabel || !perPersonLabel) return;
  ExpenseTotalsCache own;
  // A call from outside a refresh still shares one cache between its two totals.
  if (!cache) cache = &own;
  totalForEventLabel->text =
      AmountFormatter::formatAmount(tripSpendingTotal(reportCurrency.get(), t.get(), cache), reportCurrency.get())
          .value_or("");
  perPersonLabel->text =
      AmountFormatter::formatAmount(averagePerMember(reportCurrency.get(), t.get(), cache), reportCurrency.get())
          .value_or("");
}

std::shared_ptr<Debtor> ReportsViewController::partyAt(size_t row) const {
  return row < debtors.size() ? debtors[row] : nullptr;
}

size_t ReportsViewController::numberOfRowsInSection(uikit::UITableView&, size_t) { return debtors.size(); }

std::shared_ptr<uikit::UITableViewCell> ReportsViewController::cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                                     const uikit::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(CellIdentifier);
  // A fallback cell uses the Default style; configurePartyCell sets its balance only if it has a
  // detail label.
  if (!cell) cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, CellIdentifier);
  // Tapping the row follows showDetails, where prepareForSegue reads the selected row.
  cell->triggeredSegue = segueShowDetails;
  configurePartyCell(*cell, indexPath.row);
  return cell;
}

void ReportsViewController::configurePartyCell(uikit::UITableViewCell& cell, size_t row) {
  auto party = partyAt(row);
  // A row beyond the parties is returned as dequeued, unconfigured.
  if (!party) return;
  ensureFigures();
  cell.textLabel()->text = party->name().value_or("");
  const foundation::Decimal balance = row < balances.size() ? balances[row] : foundation::Decimal();
  if (auto& detail = cell.detailTextLabel()) {
    detail->text = AmountFormatter::formatAmount(balance, reportCurrency.get()).value_or("");
    detail->textColor = balance < foundation::Decimal() ? redColor : greenColor;
    // A balance shows whole: drawn smaller where even most of the row is too narrow for it.
    detail->adjustsFontSizeToFitWidth = true;
  }
  // Groups get the group icon, and every other party gets the member icon.
  const bool isGroup = dynamic_cast<Group*>(party.get()) != nullptr;
  cell.imageView()->image = uikit::UIImage::imageNamed(isGroup ? kGroupImage : kMemberImage);
}

std::optional<std::string> ReportsViewController::titleForHeaderInSection(uikit::UITableView&, size_t) {
  return foundation::localizedString("REPORT_REPORT_BY_MEMBERS");
}

std::optional<double> ReportsViewController::heightForFooterInSection(uikit::UITableView&, size_t) {
  return kFooterHeight;
}

std::shared_ptr<uikit::UIView> ReportsViewController::viewForFooterInSection(uikit::UITableView&, size_t) {
  return uikit::make<uikit::UIView>();
}

void ReportsViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  const auto& destination = segue.destinationViewController();
  if (segue.identifier() == segueShowDetails) {
    auto details = std::dynamic_pointer_cast<ReportDetailsViewController>(destination);
    // The selection is read only from a loaded table; with no selected row, or another destination
    // type, the details screen is given nothing.
    auto selected = isViewLoaded() ? tableView()->indexPathForSelectedRow() : std::nullopt;
    if (!details || !selected) return;
    details->debtor = partyAt(selected->row);
    details->trip = trip;
    details->reportCurrency = reportCurrency;
  } else if (segue.identifier() == segueSuggestTransactions) {
    auto suggestions = std::dynamic_pointer_cast<SuggestedTransactionsViewController>(destination);
    if (!suggestions) return;
    suggestions->trip = trip;
    // When the suggestions screen goes away it calls doneViewControllerDidClose here, which
    // reloads the report so that booked repayments show.
    suggestions->delegate = uikit::weakAs<DoneViewControllerDelegate>(this);
    suggestions->reportCurrency = reportCurrency;
  } else if (segue.identifier() == segueSetReportCurrency) {
    auto picker = std::dynamic_pointer_cast<TripFilteredCurrenciesViewController>(destination);
    if (!picker) return;
    // The picker gets the shared view context only when AppServices exists; otherwise its context
    // is left as it was.
    if (auto services = AppServices::shared()) picker->managedObjectContext = services->viewContext();
    picker->isAllowMultipleSelection = false;
    picker->selectedCurrencies.clear();
    // The current report currency is preselected, so the single-choice picker opens on it.
    if (reportCurrency) picker->selectedCurrencies.push_back(reportCurrency);
    picker->trip = trip.lock();
    picker->delegate = uikit::weakAs<CurrencySelectControllerDelegate>(this);
    picker->viewTitle = foundation::localizedString("REPORT_CHOOSE_CURRENCY_TITLE");
    picker->viewSubtitle = foundation::localizedString("REPORT_CHOOSE_CURRENCY_SUBTITLE");
  }
}

void ReportsViewController::didSelectCurrencies(CurrenciesViewController& picker, CurrencySet& selectedCurrencies,
                                                bool) {
  if (selectedCurrencies.size() == 1) {
    // refreshFigures is used rather than reloadReport, which would set the report back to the main
    // currency; the parties are unchanged, so only the figures move.
    reportCurrency = selectedCurrencies.front();
    refreshFigures();
    if (isViewLoaded()) tableView()->reloadData();
  }
  // Zero or several selections leave the report as it is; the picker closes regardless.
  if (auto navigation = picker.navigationController()) navigation->popViewControllerAnimated(true);
}

void ReportsViewController::doneViewControllerDidClose(uikit::UIViewController&) {
  reloadReport();
  if (isViewLoaded()) tableView()->reloadData();
}

void ReportsViewController::done() { dismissViewControllerAnimated(true); }

void ReportsViewController::viewWillTransitionToSize(uikit::Size size,
                                                     uikit::UIViewControllerTransitionCoordinator& coordinator) {
  uikit::UITableViewController::viewWillTransitionToSize(size, coordinator);
  // Rows are redrawn for the new size; the header keeps the frames it was given when the view
  // loaded.
  if (isViewLoaded()) tableView()->reloadData();
}

}  // namespace tallify
