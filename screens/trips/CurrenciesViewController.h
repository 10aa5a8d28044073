#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/Predicate.h"
#include "platform/uikit/IndexPath.h"
#include "platform/uikit/UISearchController.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/CurrencySelectControllerDelegate.h"

namespace tallify {

class Currency;

// The currency picker: every currency, sorted by code, with a search field in the
// navigation bar; the choice goes back to `delegate`. The scene "Currencies" of
// "MainStoryboard".
//
// The opener sets, before the view loads: `managedObjectContext` (required),
// `isAllowMultipleSelection`, `selectedCurrencies` (a set holding the currency in use, which
// shows a checkmark), `delegate`, and optionally `viewTitle` / `viewSubtitle`.
//
// Single selection: each tap moves the checkmark to the tapped row and reports the set
// {tapped} at once. Multiple selection: taps toggle checkmarks and the set is reported
// once, when the picker is about to disappear. The picker never closes itself and changes
// no stored data.
class CurrenciesViewController : public CoreDataTableViewController,
                                 public uikit::UISearchResultsUpdating,
                                 public uikit::UISearchBarDelegate {
  TALLIFY_CONTROLLER_CLASS(CurrenciesViewController, CoreDataTableViewController)

 public:
  static constexpr const char* kCellIdentifier = "CurrencyCell";
  static constexpr const char* kSearchPlaceholder = "Search currencies";
  static constexpr const char* kDefaultTitle = "Tallify";
  static constexpr double kFooterHeight = 0.01;

  CurrenciesViewController();

  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  CurrencySet selectedCurrencies;
  bool isAllowMultipleSelection = false;
  std::weak_ptr<CurrencySelectControllerDelegate> delegate;
  // Shown as the navigation item's search field.
  std::shared_ptr<uikit::UISearchController> searchController;
  // The bar's title ("Tallify" when none) and the line beneath it (the text of
  // "CURRENCIES_TITLE" when none).
  std::optional<std::string> viewTitle;
  std::optional<std::string> viewSubtitle;

  // --- Set-up ------------------------------------------------------------------------------
  // Fetches every currency, hides the separators below the last row, sets the title and
  // installs the search controller.
  void viewDidLoad() override;
  // In multiple-selection mode reports the set to the delegate.
  void viewWillDisappear(bool animated) override;
  void viewWillTransitionToSize(uikit::Size size, uikit::UIViewControllerTransitionCoordinator& coordinator) override;
  virtual void setupNavigationTitle();

  // --- What it shows -----------------------------------------------------------------------
  // A new fetched-results controller over "Currency" sorted by shortName (localized,
  // case-insensitive); with a search text (even empty) only the currencies whose code or
  // name matches "*text*" ignoring case, where "*" and "?" typed by the user keep their
  // wildcard meaning.
  virtual void fetchCurrencies(const std::optional<std::string>& searchText);
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  // Code and name; a checkmark when the currency is in selectedCurrencies.
  virtual void configureCell(uikit::UITableViewCell& cell, const uikit::IndexPath& indexPath);
  std::optional<double> heightForFooterInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView& tableView, size_t section) override;

  // --- What a tap does ---------------------------------------------------------------------
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;

  // --- Search ------------------------------------------------------------------------------
  void updateSearchResultsForSearchController(uikit::UISearchController& searchController) override;
  void textDidChange(uikit::UISearchBar& searchBar, const std::string& searchText) override;
  void searchButtonClicked(uikit::UISearchBar& searchBar) override;
  void cancelButtonClicked(uikit::UISearchBar& searchBar) override;
  // Back to the list without a search text, the keyboard closed.
  virtual void clearSearch(uikit::UISearchBar& searchBar);

 protected:
  // "shortName like[c] *text* OR name like[c] *text*".
  static coredata::Predicate searchPredicate(const std::string& searchText);
  // The request every picker starts from: "Currency" by shortName.
  static coredata::FetchRequest currencyRequest();
  // Makes the controller over `request` in managedObjectContext the list's controller.
  void useRequest(const coredata::FetchRequest& request);

 private:
  std::shared_ptr<Currency> currencyAt(const uikit::IndexPath& indexPath) const;
  bool isSelected(const Currency* currency) const;

  // Single selection: the row that carries the checkmark.
  std::optional<uikit::IndexPath> selectedIndexPath_;
};

}  // namespace tallify
