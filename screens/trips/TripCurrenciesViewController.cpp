/*
 * Runs the trip-currencies table, which is always in editing mode: section 0 lists the trip's
 * CurrencyRate objects from a fetched results controller, and section 1 holds a single add row.
 * The insert control or a tap on the add row opens the currency picker. The picker's answer
 * creates a rate and goes straight into the rate editor through the same setRate segue a tap on a
 * rate row uses. prepareForSegue tells these two setRate paths apart by whether the sender holds a
 * CurrencyRate.
 */
#include "screens/trips/TripCurrenciesViewController.h"

#include <algorithm>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Factories.h"
#include "model/Trip.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/CurrencyCell.h"
#include "screens/trips/SetCurrencyRateController.h"

namespace tallify {

using uikit::IndexPath;
using uikit::UITableViewCellEditingStyle;

// --- Set-up --------------------------------------------------------------------------------------

void TripCurrenciesViewController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  doneButton = std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::Done,
                                                        uikit::weakAction(*this, &TripCurrenciesViewController::done));
  navigationItem()->setRightBarButtonItem(doneButton);
  setTitle(foundation::localizedString("CURRENCIES_TRIP_TITLE"));
  // Needs `trip` and `managedObjectContext` already set by the opener; without a context no fetch
  // exists and the rates section shows no rows.
  setupFetchedResultsController();
  tableView()->setTableHeaderView(uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, tableView()->frame.size.width, 0.01)));
  // Required because the table never leaves editing mode: without it a tap on a rate row would not
  // select it, and its setRate segue would not fire.
  tableView()->allowsSelectionDuringEditing = true;
  // Set without animation, so the insert and delete controls are already there when the screen
  // first appears.
  setEditing(true, false);
}

void TripCurrenciesViewController::setupFetchedResultsController() {
  auto request = CurrencyRate::fetchRequest();
  request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("fromCurrency.name")});
  request.setPredicate(coredata::key("trip") == coredata::Value::object(trip.get()));
  // The request is built but dropped when there is no context.
  if (!managedObjectContext) return;
  setFetchedResultsController(coredata::FetchedResultsController::create(request, managedObjectContext));
}

std::shared_ptr<CurrencyRate> TripCurrenciesViewController::rateAtIndexPath(
    const std::optional<IndexPath>& indexPath) const {
  // Gives nullptr for a missing path, a missing controller, the add section, or a row past the end
  // (row 3 of 3 fetched rates); the cast also gives nullptr for an object that is not a
  // CurrencyRate.
  if (!indexPath || !fetchedResultsController() || indexPath->section != kRatesSection) return nullptr;
  const auto& objects = fetchedResultsController()->fetchedObjects();
  if (indexPath->row >= objects.size()) return nullptr;
  return std::dynamic_pointer_cast<CurrencyRate>(objects[indexPath->row]);
}

// --- What it shows -------------------------------------------------------------------------------

size_t TripCurrenciesViewController::numberOfSectionsInTableView(uikit::UITableView&) { return 2; }

size_t TripCurrenciesViewController::numberOfRowsInSection(uikit::UITableView& tableView, size_t section) {
  if (section == kAddSection) return 1;
  // Before a fetch has produced sections, the rates section counts as empty instead of asking the
  // base class.
  if (!fetchedResultsController() || !fetchedResultsController()->sections()) return 0;
  return CoreDataTableViewController::numberOfRowsInSection(tableView, section);
}

std::optional<std::string> TripCurrenciesViewController::titleForHeaderInSection(uikit::UITableView&, size_t) {
  // An empty title instead of none, for both sections.
  return std::string();
}

std::shared_ptr<uikit::UITableViewCell> TripCurrenciesViewController::cellForRowAtIndexPath(
    uikit::UITableView& tableView, const IndexPath& indexPath) {
  if (indexPath.section == kAddSection) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kAddCellIdentifier);
    if (!cell) {
      cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, kAddCellIdentifier);
      cell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
      // The row's text is a way in too: a tap on it adds, as its insert button does.
      cell->triggeredSegue = kSegueAddCurrency;
    }
    // Set on every use, so reused cells get the text as well as fresh ones.
    cell->textLabel()->text = foundation::localizedString("CURRENCIES_ADD_CURRENCY");
    return cell;
  }
  // A reused cell of another class casts to nullptr, and a fresh CurrencyCell is made in its
  // place.
  auto cell = std::dynamic_pointer_cast<CurrencyCell>(tableView.dequeueReusableCellWithIdentifier(kRateCellIdentifier));
  if (!cell) cell = uikit::make<CurrencyCell>(uikit::UITableViewCellStyle::Value2, kRateCellIdentifier);
  // A tap on a rate row opens the rate editor, as the row's segue.
  cell->triggeredSegue = kSegueSetRate;
  // Looked up again on every call, so a reused cell never keeps the rate of a row it showed
  // before.
  cell->currencyRate = rateAtIndexPath(indexPath);
  cell->fillCurrencyCell();
  return cell;
}

std::optional<double> TripCurrenciesViewController::heightForRowAtIndexPath(uikit::UITableView&,
                                                                           const IndexPath& indexPath) {
  return indexPath.section == kAddSection ? kAddRowHeight : kRateRowHeight;
}

UITableViewCellEditingStyle TripCurrenciesViewController::editingStyleForRowAtIndexPath(uikit::UITableView&,
                                                                                       const IndexPath& indexPath) {
  // The add row shows the insert control, and every rate row shows delete.
  return indexPath.section == kAddSection ? UITableViewCellEditingStyle::Insert : UITableViewCellEditingStyle::Delete;
}

std::optional<std::string> TripCurrenciesViewController::deletionNounForRowAtIndexPath(uikit::UITableView&,
                                                                                      const IndexPath&) {
  return foundation::localizedString("CURRENCIES_CURRENCY_NOUN");
}

// --- What the user does --------------------------------------------------------------------------

void TripCurrenciesViewController::commitEditingStyle(uikit::UITableView&, UITableViewCellEditingStyle editingStyle,
                                                      const IndexPath& indexPath) {
  if (editingStyle == UITableViewCellEditingStyle::Insert) {
    // The sender here is this controller; prepareAddCurrency does not read it.
    performSegue(kSegueAddCurrency, std::any(shared_from_this()));
    return;
  }
  // Editing styles other than insert and delete are ignored.
  if (editingStyle != UITableViewCellEditingStyle::Delete || !fetchedResultsController()) return;
  auto rate = rateAtIndexPath(indexPath);
  if (!rate) return;
  if (currencyRateIsInUse(rate.get())) {
    auto alert = uikit::UIAlertController::alertControllerWithTitle(
        foundation::localizedString("CURRENCIES_CANNOT_DELETE_CURRENCY_TITLE"),
        foundation::localizedString("CURRENCIES_CANNOT_DELETE_CURRENCY"), uikit::UIAlertControllerStyle::Alert);
    alert->addAction(uikit::UIAlertAction::actionWithTitle(foundation::localizedString("COMMON_OK"),
                                                           uikit::UIAlertActionStyle::Default));
    // The rate is left untouched; the alert offers only OK.
    presentViewController(alert, true);
    return;
  }
  // Not saved here: the deletion waits in the context together with the opener's other changes.
  fetchedResultsController()->managedObjectContext()->deleteObject(rate.get());
}

void TripCurrenciesViewController::didSelectCurrencies(CurrenciesViewController&, CurrencySet& selectedCurrencies,
                                                       bool) {
  // With nothing chosen or no trip, nothing happens and the picker stays open.
  if (selectedCurrencies.empty() || !trip) return;
  std::shared_ptr<Currency> chosen = selectedCurrencies.front();
  auto navigation = navigationController();
  // Compares currency codes, not objects, so another Currency object with an existing code counts
  // as already having a rate.
  const auto sameCode = [&](CurrencyRate* rate) {
    return rate->fromCurrency() && rate->fromCurrency()->shortName() == chosen->shortName();
  };
  const auto rates = trip->currencyRates();
  // The main currency, by contrast, is compared by object identity.
  if (std::any_of(rates.begin(), rates.end(), sameCode) || chosen.get() == trip->mainCurrency()) {
    if (navigation) navigation->popViewControllerAnimated(true);
    return;
  }
  auto rate = makeCurrencyRate(chosen.get(), trip.get(), managedObjectContext.get());
  // If the rate cannot be made, the picker stays on screen.
  if (!rate) return;
  // Popped without animation, so the rate editor's segue starts from this screen with the picker
  // already gone.
  if (navigation) navigation->popViewControllerAnimated(false);
  // The new rate as sender selects prepareSetRate's add path.
  performSegue(kSegueSetRate, std::any(rate));
}

void TripCurrenciesViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) {
  // Two separate checks; any other segue identifier prepares nothing.
  if (segue.identifier() == kSegueAddCurrency) prepareAddCurrency(segue);
  if (segue.identifier() == kSegueSetRate) prepareSetRate(segue, sender);
}

void TripCurrenciesViewController::prepareAddCurrency(uikit::UIStoryboardSegue& segue) {
  auto picker = std::dynamic_pointer_cast<CurrenciesViewController>(segue.destinationViewController());
  if (!picker) return;
  // The picker reads currencies from the trip's own context; without one, the picker's context is
  // left as it was.
  if (trip && trip->managedObjectContext()) picker->managedObjectContext = trip->managedObjectContext()->shared_from_this();
  // Held weakly, so the picker does not keep this screen alive.
  picker->delegate = uikit::weakAs<CurrencySelectControllerDelegate>(this);
  picker->isAllowMultipleSelection = false;
  // Cleared first, so the only tick is the trip's main currency, or none when the trip has no main
  // currency.
  picker->selectedCurrencies.clear();
  if (trip && trip->mainCurrency()) {
    picker->selectedCurrencies.push_back(
        std::static_pointer_cast<Currency>(trip->mainCurrency()->sharedFromThis()));
  }
}

void TripCurrenciesViewController::prepareSetRate(uikit::UIStoryboardSegue& segue, const std::any& sender) {
  auto editor = std::dynamic_pointer_cast<SetCurrencyRateController>(segue.destinationViewController());
  if (!editor) return;
  // The pointer form of any_cast gives null for any other sender type, such as this controller,
  // instead of throwing.
  if (const auto* rate = std::any_cast<std::shared_ptr<CurrencyRate>>(&sender); rate && *rate) {
    editor->currencyRate = *rate;
    editor->isRateAddedForThisVisit = true;  // the add path: Cancel takes the new rate away
  } else {
    // The tap path: the rate of the selected row, or nullptr when nothing is selected.
    editor->currencyRate = rateAtIndexPath(tableView()->indexPathForSelectedRow());
  }
}

// Closes the whole presented screen; changes are left unsaved in the context.
void TripCurrenciesViewController::done() { dismissViewControllerAnimated(true); }

bool TripCurrenciesViewController::textFieldShouldReturn(uikit::UITextField& textField) {
  // Only hides the keyboard.
  textField.resignFirstResponder();
  return true;
}

}  // namespace tallify
