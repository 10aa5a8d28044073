#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/UndoManager.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextField.h"
#include "screens/trips/BadgedCell.h"
#include "screens/trips/CurrencySelectControllerDelegate.h"
#include "screens/trips/SetCurrencyRateControllerDelegate.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripDetailsViewControllerDelegate.h"

namespace tallify {

class Currency;
class CurrencyRate;
class Trip;

// The trip editor: a new trip or an existing one, its name, the way to its members, its
// main currency, its exchange rates and (for an existing trip) its deletion. The scene
// "TripDetails" of "MainStoryboard", the root of "TripDetailsNavigationController", which
// TripDetailsService presents.
//
// Everything the user does here, and in the screens opened from here, is one undo group
// of the view context (AppServices), opened when the view loads:
//  - Save checks the name, writes it (as typed) and the change date, and saves with the
//    group still open; only a save that succeeded closes the group, closes the editor and
//    tells the delegate. A failed save shows the save-failure alert and the editor stays,
//    so Save can be tried again and Cancel still reverts the whole session.
//  - Cancel closes the group and undoes it (a trip made on opening goes too), tells the
//    delegate, then closes the editor. Nothing is saved.
//  - Delete deletes the trip in a nested group and saves; on success the session's group
//    is closed, the editor closes without animation and the delegate hears of it after. A
//    failed save undoes the deletion at once, and the alert says the trip was not deleted
//    and why (UIHelper::showChangeNotMade); the editor stays with its other changes.
// Choosing another main currency for a trip with rates or expenses asks first and then
// re-expresses every rate of the trip against the new main currency (through the rate
// editor when there is no rate for it yet).
class TripDetailsViewController : public uikit::UITableViewController,
                                  public TripDetailsEditing,
                                  public uikit::UITextFieldDelegate,
                                  public CurrencySelectControllerDelegate,
                                  public SetCurrencyRateControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(TripDetailsViewController, uikit::UITableViewController)

 public:
  static constexpr const char* kSegueManageExpenses = "manageExpenses";
  static constexpr const char* kSegueSetDefaultCurrency = "setDefaultCurrency";
  static constexpr const char* kSegueViewCurrencies = "viewCurrencies";
  static constexpr const char* kSegueSetRate = "setRate";
  static constexpr const char* kTripNameCell = "tripNameCell";
  static constexpr const char* kMembersCell = "membersCell";
  static constexpr const char* kDefaultCurrencyCell = "defaultCurrencyCell";
  static constexpr const char* kCurrenciesCell = "currenciesCell";
  static constexpr int kTripNameFieldTag = 101;
  static constexpr double kBadgeCornerRadius = 10;
  enum Section : size_t { kNameSection, kMembersSection, kDefaultCurrencySection, kCurrenciesSection, kDeleteSection };

  TripDetailsViewController();

  // The name field of the name row (tag 101), once the row is built.
  std::shared_ptr<uikit::UITextField> tripNameTextField;
  std::weak_ptr<uikit::UITableViewCell> defaultCurrencyCell;
  std::weak_ptr<BadgedCell> membersCell;
  std::weak_ptr<BadgedCell> currenciesCell;
  // The main currency most recently chosen in the picker.
  std::shared_ptr<Currency> currency;
  // The trip being edited: set by the opener, or made on opening.
  std::shared_ptr<Trip> trip;
  std::weak_ptr<TripDetailsViewControllerDelegate> delegate;
  // True when the editor was opened without a trip; fixed for its lifetime.
  bool isTripIsNew = false;
  std::shared_ptr<uikit::UIBarButtonItem> saveButton;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;

  // --- What the opener hands over ------------------------------------------------------------
  void setTrip(Trip* trip) override;
  void setDelegate(std::weak_ptr<TripDetailsViewControllerDelegate> delegate) override;

  // --- Set-up ------------------------------------------------------------------------------
  // Opens the undo group; for a new trip inserts one (empty name, the default currency,
  // both dates now); sets the title; refreshes the rows.
  void viewDidLoad() override;
  // Refreshes the badges and the main-currency row (after trip currencies or members).
  void viewDidAppear(bool animated) override;
  // The view context's undo manager (nullptr when it has none).
  std::shared_ptr<coredata::UndoManager> undoManager() const;
  // Whether the person changed anything since the editor opened: the name typed, or
  // anything in the context (members, rates, the main currency). The trip a new editor
  // makes on opening is not a change. While true, the browser's Back and Esc leave the
  // editor open: its Cancel and Save decide.
  bool hasUnsavedChanges() const;
  bool isModalInPresentation() const override { return hasUnsavedChanges(); }

  // --- What it shows -----------------------------------------------------------------------
  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override;
  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<std::string> titleForFooterInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;

  // --- What the user does ------------------------------------------------------------------
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  void done();
  void cancel();
  // The name's error icon: why the name was refused.
  void showErrorInfo();
  bool shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange range,
                                     const std::string& replacement) override;
  void textFieldDidEndEditing(uikit::UITextField& textField) override;
  bool textFieldShouldReturn(uikit::UITextField& textField) override;
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;

  // --- Main currency (TripDetailsMainCurrency.cpp) -------------------------------------------
  // The picker's answer: the same currency changes nothing and leaves the picker open; a
  // trip without rates and expenses takes it at once; otherwise the user confirms first.
  // The picker is popped in both latter cases.
  void didSelectCurrencies(CurrenciesViewController& picker, CurrencySet& selectedCurrencies,
                           bool isMultiple) override;
  // The rate editor opened for a new main currency: Done rebases the rates, Cancel deletes
  // the candidate rate and keeps the main currency.
  void didSave(SetCurrencyRateController& editor, CurrencyRate* rate) override;
  void didCancel(SetCurrencyRateController& editor, CurrencyRate* rate) override;

 private:
  std::shared_ptr<coredata::ManagedObjectContext> context() const;
  // For a new trip not made yet: inserts one (empty name, the default currency, both dates
  // now). Nothing without a default currency, or when the store has no room for a trip.
  void makeNewTrip();
  void applyTitle(const std::string& name);
  void refresh();
  void showDeletionSheet();
  void deleteTrip();
  void confirmMainCurrencyChange();
  void changeMainCurrency();
  // Re-expresses every rate of the trip against `currency` and makes it the main currency.
  void rebaseRates();
  void popTop();

  std::shared_ptr<coredata::ManagedObjectContext> context_;
  // What the editor held once it had opened (see hasUnsavedChanges).
  uint64_t changeCountAtOpen_ = 0;
  std::string nameAtOpen_;
};

}  // namespace tallify
