/*
 * Shows four fixed rows, each opening another settings screen, and keeps two of them showing
 * current values. viewDidLoad builds the cells once into cells_ and keeps their labels in members.
 * refreshLabels rereads the default currency and the photos setting into those labels. A tap picks
 * a segue by row, and prepareForSegue makes this controller the delegate of the currency picker or
 * the photos screen, whose callbacks store the choice and refresh the labels.
 */
#include "screens/trips/SettingsTableViewController.h"

#include "model/Currency.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/PhotosToCameraRollSettingsViewController.h"
#include "screens/trips/SettingsNavigationItem.h"
#include "screens/trips/TallifySettings.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;

namespace {

std::shared_ptr<uikit::UITableViewCell> makeRow(const char* identifier, const char* titleKey) {
  // Value1 style gives each row a right-hand detail label, used for the default currency and the
  // photos state.
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Value1, identifier);
  cell->textLabel()->text = localizedString(titleKey);
  cell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  return cell;
}

}  // namespace

// --- Set-up --------------------------------------------------------------------------------------

void SettingsTableViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  auto table = tableView();
  table->layer.cornerRadius = 2;
  table->clipsToBounds = true;
  table->setTableHeaderView(uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, table->bounds().size.width, 0.01)));

  // cells_ is indexed by the row constants, and the segue table in didSelectRowAtIndexPath uses
  // the same order, so a row's cell and its destination must agree.
  cells_[kDefaultCurrencyRow] = makeRow("DefaultCurrencyCell", "SETTINGS_DEFAULT_CURRENCY");
  cells_[kPhotosRow] = makeRow("PhotosToCameraRollCell", "SETTINGS_PHOTOS_TO_CAMERA_ROLL");
  cells_[kMembersRow] = makeRow("MembersCell", "COMMON_MEMBERS_TITLE");
  cells_[kAboutRow] = makeRow("AboutCell", "SETTINGS_ABOUT");
  defaultCurrencyTitleLabel = cells_[kDefaultCurrencyRow]->textLabel();
  defaultCurrencyLabel = cells_[kDefaultCurrencyRow]->detailTextLabel();
  photosToCameraTitleLabel = cells_[kPhotosRow]->textLabel();
  photosToCameraRollSettingLabel = cells_[kPhotosRow]->detailTextLabel();
  membersTitleLabel = cells_[kMembersRow]->textLabel();
  aboutTitleLabel = cells_[kAboutRow]->textLabel();

  // refreshLabels writes into the detail labels taken above, so it has to run after them.
  refreshLabels();
  prepareSettingsNavigationItem(*navigationItem(), "SETTINGS_TITLE");
}

void SettingsTableViewController::refreshLabels() {
  auto services = AppServices::shared();
  // Without shared services there is no default currency, and its label is emptied.
  defaultCurrency = services ? Currency::defaultCurrency(services->viewContext().get()) : nullptr;
  defaultCurrencyLabel->text = defaultCurrency ? defaultCurrency->shortName().value_or("") : "";
  photosToCameraRollSettingLabel->text =
      localizedString(TallifySettings::photosToCameraRollEnabled() ? "COMMON_ON" : "COMMON_OFF");
}

// --- What it shows -------------------------------------------------------------------------------

std::shared_ptr<uikit::UITableViewCell> SettingsTableViewController::cellForRowAtIndexPath(
    uikit::UITableView&, const uikit::IndexPath& indexPath) {
  // Rows beyond kRowCount get a fresh empty cell instead of an out-of-range read.
  return indexPath.row < kRowCount ? cells_[indexPath.row] : uikit::make<uikit::UITableViewCell>();
}

// --- What the user does --------------------------------------------------------------------------

void SettingsTableViewController::didSelectRowAtIndexPath(uikit::UITableView& tableView,
                                                          const uikit::IndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  static constexpr const char* segues[kRowCount] = {kSegueSetDefaultCurrency, kSegueSetPhotosToCameraRollSetting,
                                                    kSegueMembers, kSegueAbout};
  // Rows beyond kRowCount open nothing; this controller goes along as the segue's sender.
  if (indexPath.row < kRowCount) performSegue(segues[indexPath.row], std::any(shared_from_this()));
}

void SettingsTableViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  if (segue.identifier() == kSegueSetDefaultCurrency) {
    auto picker = std::dynamic_pointer_cast<CurrenciesViewController>(segue.destinationViewController());
    if (!picker) return;
    if (auto services = AppServices::shared()) picker->managedObjectContext = services->viewContext();
    // The picker opens in single selection with only the current default ticked, or nothing ticked
    // when there is no default.
    picker->isAllowMultipleSelection = false;
    picker->selectedCurrencies.clear();
    if (defaultCurrency) picker->selectedCurrencies.push_back(defaultCurrency);
    picker->delegate = uikit::weakAs<CurrencySelectControllerDelegate>(this);
  } else if (segue.identifier() == kSegueSetPhotosToCameraRollSetting) {
    auto photos = std::dynamic_pointer_cast<PhotosToCameraRollSettingsViewController>(segue.destinationViewController());
    if (photos) photos->delegate = uikit::weakAs<PhotosToCameraRollSettingsViewControllerDelegate>(this);
  }
}

void SettingsTableViewController::didSelectCurrencies(CurrenciesViewController&, CurrencySet& selectedCurrencies, bool) {
  std::optional<foundation::Error> notWritten;
  // Only a choice of exactly one currency is stored; any other count just closes the picker and
  // leaves the default as it was.
  if (selectedCurrencies.size() == 1) {
    if (foundation::Error error; !Currency::setDefaultCurrency(selectedCurrencies.front().get(), &error)) {
      notWritten = std::move(error);
    }
    // The labels refresh even after a failed write, showing whatever default currency is now read.
    refreshLabels();
  }
  // The picker is popped before any alert, so the alert appears over this list.
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
  // Over this list, which shows the choice in use.
  if (notWritten) UIHelper::showSettingNotSaved(*this, *notWritten);
}

// Any save reported by the photos screen rereads both value labels.
void SettingsTableViewController::settingsDidSave(uikit::UIViewController&) { refreshLabels(); }

}  // namespace tallify
