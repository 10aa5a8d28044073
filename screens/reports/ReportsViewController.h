#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/coredata/ContextState.h"
#include "platform/coredata/HeldObject.h"
#include "platform/coredata/ObjectID.h"
#include "platform/foundation/Decimal.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewController.h"
#include "screens/trips/CurrencySelectControllerDelegate.h"
#include "screens/trips/DoneViewControllerDelegate.h"
#include "screens/trips/ExpenseListService.h"
#include "screens/trips/ReloadDataEventsDelegate.h"

namespace tallify {

class Currency;
class Debtor;
class ExpenseTotalsCache;
class Trip;

// The report tab of a trip: every party (each group, each member without a group) with its
// balance in the report currency, green when it is owed or settled and red when it owes,
// and above them what the trip spent and what that is per trip member. From here a row
// opens the party's details ("showDetails"), and the toolbar of the container opens the
// currency choice ("setReportCurrency") and the suggested payments ("suggestTransactions").
//
// Every refresh computes its figures once: the two totals and every party's balance with
// one ExpenseTotalsCache, dropped afterwards; the rows read the kept balances. The parties
// are read anew only by reloadReport, which also returns the report to the trip's main
// currency. The figures walk every payer and participant of the trip, so they are worked
// out only while the screen is on screen or coming on it: a reloadReport while it is
// hidden (the tab loaded behind the expense list, or a tab switch away from it) only marks
// them stale, and they are worked out again when it next appears, before it is drawn, or
// when a row asks for them first. Main thread only, on the application's view context.
class ReportsViewController : public uikit::UITableViewController,
                              public TripScreen,
                              public ReloadDataEventsDelegate,
                              public DoneViewControllerDelegate,
                              public CurrencySelectControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(ReportsViewController, uikit::UITableViewController)

 public:
  static constexpr const char* segueShowDetails = "showDetails";
  static constexpr const char* segueSuggestTransactions = "suggestTransactions";
  static constexpr const char* CellIdentifier = "DebtorCell";
  static constexpr const char* segueSetReportCurrency = "setReportCurrency";
  static constexpr const char* kGroupImage = "icon_group2.png";
  static constexpr const char* kMemberImage = "icon_user.png";
  static constexpr double kFooterHeight = 0.01;

  ReportsViewController();

  coredata::HeldObject<Trip> trip;
  std::shared_ptr<Currency> reportCurrency;
  std::shared_ptr<uikit::UILabel> perPersonLabel;
  std::shared_ptr<uikit::UILabel> totalForEventLabel;
  const uikit::UIColor greenColor = uikit::UIColor::rgb(5, 196, 107);
  const uikit::UIColor redColor = uikit::UIColor::rgb(255, 63, 52);
  // The parties, in tripParties order, and beside each its balance in the report currency.
  std::vector<std::shared_ptr<Debtor>> debtors;
  std::vector<foundation::Decimal> balances;

  void setTrip(std::weak_ptr<Trip> t) override { trip = std::move(t); }

  // The tab item: "REPORT_TAB_TITLE", white.
  virtual void prepareTabItem();
  // The two total labels in the report currency (cleared without one). `cache` is the
  // refresh's own; without one the call makes its own.
  virtual void updateTotals(ExpenseTotalsCache* cache = nullptr);
  // Title, main currency, parties, totals and balances, then the table.
  virtual void reloadReport();
  void reloadData(const std::any& sender = {}) override { (void)sender, reloadReport(); }
  void doneViewControllerDidClose(uikit::UIViewController& controller) override;
  // Exactly one currency: it becomes the report currency and the figures follow. The picker
  // is popped in every case.
  void didSelectCurrencies(CurrenciesViewController& picker, CurrencySet& selectedCurrencies,
                           bool isMultiple) override;

  void viewDidLoad() override;
  // Works out stale figures before the screen is drawn.
  void viewWillAppear(bool animated) override;
  void viewWillTransitionToSize(uikit::Size size, uikit::UIViewControllerTransitionCoordinator& coordinator) override;
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  // Dismisses whatever this screen presented.
  void done();

  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<double> heightForFooterInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView& tableView, size_t section) override;

  // The party of a row, or nullptr past the end.
  std::shared_ptr<Debtor> partyAt(size_t row) const;

 protected:
  void configurePartyCell(uikit::UITableViewCell& cell, size_t row);

 private:
  // Totals and balances in the report currency with one cache; they are current after it.
  void refreshFigures();
  // Stale figures worked out now.
  void ensureFigures();
  // Whether the kept figures are those of the trip as it is: worked out since the last
  // stale mark, with no change to the context since, in the same report currency and over
  // the same parties.
  bool figuresCurrent() const;

  // Whether the totals and balances may no longer match the trip: true until they are first
  // worked out, and after every reloadReport made while the screen was hidden.
  bool figuresStale_ = true;
  // What the kept figures were worked out from: the objects by ID, which outlive the
  // objects themselves (a party let go and read again is the same party).
  struct FiguresBasis {
    coredata::ContextState state;
    coredata::ObjectID currency;
    std::vector<coredata::ObjectID> parties;
  };
  std::optional<FiguresBasis> figuresBasis_;
};

}  // namespace tallify
