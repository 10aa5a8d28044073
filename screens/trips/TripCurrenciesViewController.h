#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITextField.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/CurrencySelectControllerDelegate.h"
#include "screens/trips/DoneViewControllerDelegate.h"

namespace tallify {

class CurrencyRate;
class Trip;

// The exchange rates of one trip against its main currency, sorted by currency name: add a
// currency (the picker, then the rate editor at once), edit a rate (tap its row), delete a
// rate whose currency nothing in the trip uses. The scene "TripCurrencies" of
// "MainStoryboard", shown inside "TripCurrenciesNavigationController".
//
// The opener sets `trip` and `managedObjectContext` before the view loads. Every change
// goes to that context and is never saved here: it belongs to the opener's undo group.
// The table stays in editing mode (rate rows show delete, the last row insert).
class TripCurrenciesViewController : public CoreDataTableViewController,
                                     public CurrencySelectControllerDelegate,
                                     public uikit::UITextFieldDelegate {
  TALLIFY_CONTROLLER_CLASS(TripCurrenciesViewController, CoreDataTableViewController)

 public:
  static constexpr const char* kSegueAddCurrency = "addCurrency";
  static constexpr const char* kSegueSetRate = "setRate";
  static constexpr const char* kRateCellIdentifier = "CurrencyCell";
  static constexpr const char* kAddCellIdentifier = "AddCurrencyCell";
  static constexpr double kRateRowHeight = 86;
  static constexpr double kAddRowHeight = 46;
  static constexpr size_t kRatesSection = 0;
  static constexpr size_t kAddSection = 1;

  // Not used by this screen.
  std::weak_ptr<DoneViewControllerDelegate> delegate;
  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  std::shared_ptr<Trip> trip;
  // The bar's Done button: closes the screen.
  std::shared_ptr<uikit::UIBarButtonItem> doneButton;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;
  // The trip's rates by fromCurrency.name (localized, case-insensitive); nothing without a
  // context.
  void setupFetchedResultsController();
  // The rate at `indexPath`, or nullptr.
  std::shared_ptr<CurrencyRate> rateAtIndexPath(const std::optional<uikit::IndexPath>& indexPath) const;

  // --- What it shows -----------------------------------------------------------------------
  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override;
  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(uikit::UITableView& tableView,
                                                const uikit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return true; }
  uikit::UITableViewCellEditingStyle editingStyleForRowAtIndexPath(uikit::UITableView& tableView,
                                                                   const uikit::IndexPath& indexPath) override;
  // A rate row deletes the currency from the trip: "currency" (localized).
  std::optional<std::string> deletionNounForRowAtIndexPath(uikit::UITableView& tableView,
                                                           const uikit::IndexPath& indexPath) override;

  // --- What the user does ------------------------------------------------------------------
  // Insert: the picker ("addCurrency"). Delete: refused with an alert when a payer or a
  // direct participant of the trip uses the rate's currency; otherwise the rate is deleted.
  void commitEditingStyle(uikit::UITableView& tableView, uikit::UITableViewCellEditingStyle editingStyle,
                          const uikit::IndexPath& indexPath) override;
  // The picker's answer: a currency that already has a rate (same code) or is the main
  // currency pops the picker and adds nothing; another gets a new rate of 1 and the rate
  // editor opens on it at once.
  void didSelectCurrencies(CurrenciesViewController& picker, CurrencySet& selectedCurrencies,
                           bool isMultiple) override;
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  void done();
  bool textFieldShouldReturn(uikit::UITextField& textField) override;

 private:
  void prepareAddCurrency(uikit::UIStoryboardSegue& segue);
  void prepareSetRate(uikit::UIStoryboardSegue& segue, const std::any& sender);
};

}  // namespace tallify
