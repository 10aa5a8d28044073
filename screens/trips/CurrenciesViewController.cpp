/*
 * Implements the currency picker on top of the fetched-results table base. viewDidLoad makes an
 * unfiltered fetch, and the search callbacks replace the whole fetched-results controller with one
 * built from currencyRequest plus an optional predicate. Cells get their currency through
 * currencyAt and show a checkmark when selectedCurrencies holds that same object. Taps edit
 * selectedCurrencies. Single selection tracks the checked row in selectedIndexPath_ and reports at
 * once, while multiple selection reports only from viewWillDisappear.
 */
#include "screens/trips/CurrenciesViewController.h"

#include <algorithm>

#include "model/Currency.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/uikit/UINavigationItem.h"

namespace tallify {

using uikit::IndexPath;
using uikit::UITableViewCellAccessoryType;

CurrenciesViewController::CurrenciesViewController()
    : searchController(std::make_shared<uikit::UISearchController>()) {}

// --- Set-up --------------------------------------------------------------------------------------

void CurrenciesViewController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  // Runs before the search controller is installed, and shows nothing unless managedObjectContext
  // was set by then, since useRequest returns early without it.
  fetchCurrencies(std::nullopt);
  tableView()->setTableFooterView(uikit::make<uikit::UIView>());
  setupNavigationTitle();
  searchController->searchResultsUpdater = uikit::weakAs<uikit::UISearchResultsUpdating>(this);
  searchController->searchBar()->delegate = uikit::weakAs<uikit::UISearchBarDelegate>(this);
  searchController->obscuresBackgroundDuringPresentation = false;
  searchController->searchBar()->setPlaceholder(kSearchPlaceholder);
  navigationItem()->searchController = searchController;
}

void CurrenciesViewController::viewWillDisappear(bool animated) {
  if (isAllowMultipleSelection) {
    // The last argument is true here and false in didSelectRowAtIndexPath, which lets the delegate
    // tell this closing report from the report a tap makes.
    if (auto d = delegate.lock()) d->didSelectCurrencies(*this, selectedCurrencies, true);
  }
  CoreDataTableViewController::viewWillDisappear(animated);
}

void CurrenciesViewController::viewWillTransitionToSize(uikit::Size size,
                                                        uikit::UIViewControllerTransitionCoordinator& coordinator) {
  CoreDataTableViewController::viewWillTransitionToSize(size, coordinator);
  tableView()->reloadData();
}

void CurrenciesViewController::setupNavigationTitle() {
  auto& item = navigationItem();
  item->titleLabel()->text = viewTitle.value_or(kDefaultTitle);
  item->titleLabel()->textColor = material::Color::white;
  // Unlike the title, the subtitle falls back to a localized string looked up by key.
  item->detailLabel()->text = viewSubtitle ? *viewSubtitle : foundation::localizedString("CURRENCIES_TITLE");
  item->detailLabel()->textColor = material::Color::white;
  item->backButton()->tintColor = material::Color::white;
}

// --- What it shows -------------------------------------------------------------------------------

coredata::Predicate CurrenciesViewController::searchPredicate(const std::string& searchText) {
  // The text is inserted as typed, so its wildcards stay in effect, and an empty text gives "**",
  // which matches any code or name.
  const std::string pattern = "*" + searchText + "*";
  return coredata::key("shortName").like(pattern, coredata::kCaseInsensitive) ||
         coredata::key("name").like(pattern, coredata::kCaseInsensitive);
}

coredata::FetchRequest CurrenciesViewController::currencyRequest() {
  auto request = Currency::fetchRequest();
  request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("shortName")});
  return request;
}

void CurrenciesViewController::useRequest(const coredata::FetchRequest& request) {
  // Without a context no controller is made and the current one is kept, so the list goes on
  // showing what it showed before.
  if (!managedObjectContext) return;
  setFetchedResultsController(coredata::FetchedResultsController::create(request, managedObjectContext));
}

void CurrenciesViewController::fetchCurrencies(const std::optional<std::string>& searchText) {
  auto request = currencyRequest();
  if (searchText) request.setPredicate(searchPredicate(*searchText));
  useRequest(request);
}

std::shared_ptr<Currency> CurrenciesViewController::currencyAt(const IndexPath& indexPath) const {
  if (!fetchedResultsController()) return nullptr;
  // dynamic_pointer_cast gives nullptr for an object that is not a Currency, and callers treat
  // nullptr as nothing to show or select.
  return std::dynamic_pointer_cast<Currency>(
      fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row}));
}

bool CurrenciesViewController::isSelected(const Currency* currency) const {
  // Matching is by pointer: a Currency with the same content but held in a different object does
  // not count as selected.
  return std::any_of(selectedCurrencies.begin(), selectedCurrencies.end(),
                     [currency](const auto& c) { return c.get() == currency; });
}

std::shared_ptr<uikit::UITableViewCell> CurrenciesViewController::cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                                       const IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) {
    cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Subtitle, kCellIdentifier);
    // configureCell overwrites this accessory whenever the row has a currency.
    cell->accessoryType = UITableViewCellAccessoryType::Checkmark;
  }
  configureCell(*cell, indexPath);
  return cell;
}

void CurrenciesViewController::configureCell(uikit::UITableViewCell& cell, const IndexPath& indexPath) {
  auto currency = currencyAt(indexPath);
  if (!currency) return;
  cell.textLabel()->text = currency->shortName().value_or("");
  if (cell.detailTextLabel()) cell.detailTextLabel()->text = currency->name().value_or("");
  if (isSelected(currency.get())) {
    cell.accessoryType = UITableViewCellAccessoryType::Checkmark;
    // In single-selection mode, drawing a selected cell records its row, so the next tap can clear
    // that checkmark even though the opener supplied only the currency.
    if (!isAllowMultipleSelection) selectedIndexPath_ = indexPath;
  } else {
    cell.accessoryType = UITableViewCellAccessoryType::None;
  }
}

std::optional<double> CurrenciesViewController::heightForFooterInSection(uikit::UITableView&, size_t) {
  return kFooterHeight;
}

std::shared_ptr<uikit::UIView> CurrenciesViewController::viewForFooterInSection(uikit::UITableView&, size_t) {
  return uikit::make<uikit::UIView>();
}

// --- What a tap does -----------------------------------------------------------------------------

void CurrenciesViewController::didSelectRowAtIndexPath(uikit::UITableView& tableView, const IndexPath& indexPath) {
  auto currency = currencyAt(indexPath);
  if (!currency) return;
  auto cell = tableView.cellForRowAtIndexPath(indexPath);
  if (isAllowMultipleSelection) {
    // The cell's checkmark decides the toggle, not selectedCurrencies; when the cell is not on
    // screen (nullptr), the tap always adds.
    if (cell && cell->accessoryType == UITableViewCellAccessoryType::Checkmark) {
      cell->accessoryType = UITableViewCellAccessoryType::None;
      std::erase(selectedCurrencies, currency);
    } else {
      if (cell) cell->accessoryType = UITableViewCellAccessoryType::Checkmark;
      // The membership check keeps the same currency from being added twice.
      if (!isSelected(currency.get())) selectedCurrencies.push_back(currency);
    }
    return;
  }
  if (selectedIndexPath_) {
    // The old row is unchecked through its cell when that cell is visible; an off-screen cell is
    // drawn later by configureCell from selectedCurrencies, which no longer holds that currency.
    tableView.deselectRowAtIndexPath(*selectedIndexPath_, true);
    if (auto old = tableView.cellForRowAtIndexPath(*selectedIndexPath_)) {
      old->accessoryType = UITableViewCellAccessoryType::None;
    }
  }
  selectedCurrencies.clear();
  selectedCurrencies.push_back(currency);
  if (cell) cell->accessoryType = UITableViewCellAccessoryType::Checkmark;
  selectedIndexPath_ = indexPath;
  // Holds this screen through the delegate call in case the delegate drops the last other
  // reference to it.
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->didSelectCurrencies(*this, selectedCurrencies, false);
}

// --- Search --------------------------------------------------------------------------------------

void CurrenciesViewController::updateSearchResultsForSearchController(uikit::UISearchController& controller) {
  // The bar's current text, empty included, becomes the filter, and a new fetched-results
  // controller replaces the old one on each update.
  fetchCurrencies(controller.searchBar()->text());
  tableView()->reloadData();
}

void CurrenciesViewController::textDidChange(uikit::UISearchBar& searchBar, const std::string&) {
  // An emptied text keeps the current filter and only reloads the table.
  if (!searchBar.text().empty()) fetchCurrencies(searchBar.text());
  tableView()->reloadData();
}

void CurrenciesViewController::searchButtonClicked(uikit::UISearchBar& searchBar) { searchBar.resignFirstResponder(); }

void CurrenciesViewController::cancelButtonClicked(uikit::UISearchBar& searchBar) { clearSearch(searchBar); }

void CurrenciesViewController::clearSearch(uikit::UISearchBar& searchBar) {
  // Refetches without a filter only while text remains in the bar; with an empty bar the current
  // controller is kept and the table is only reloaded.
  if (!searchBar.text().empty()) fetchCurrencies(std::nullopt);
  tableView()->reloadData();
  searchBar.resignFirstResponder();
}

}  // namespace tallify
