#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewController.h"
#include "screens/trips/CurrencySelectControllerDelegate.h"
#include "screens/trips/PhotosToCameraRollSettingsViewControllerDelegate.h"

namespace tallify {

class Currency;

// The settings list, pushed by the trip list: the default currency (its code; new trips
// take it as their main currency), whether photos go to the camera roll ("COMMON_ON" /
// "COMMON_OFF"), the list of all members, and the about screen. Each row pushes its
// screen. The scene "Settings" of "MainStoryboard".
class SettingsTableViewController : public uikit::UITableViewController,
                                    public CurrencySelectControllerDelegate,
                                    public PhotosToCameraRollSettingsViewControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(SettingsTableViewController, uikit::UITableViewController)

 public:
  static constexpr const char* kSegueSetDefaultCurrency = "setDefaultCurrency";
  static constexpr const char* kSegueSetPhotosToCameraRollSetting = "setPhotosToCameraRollSetting";
  static constexpr const char* kSegueMembers = "members";
  static constexpr const char* kSegueAbout = "about";
  enum Row : size_t { kDefaultCurrencyRow, kPhotosRow, kMembersRow, kAboutRow, kRowCount };

  SettingsTableViewController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

  std::shared_ptr<uikit::UILabel> photosToCameraRollSettingLabel;
  std::shared_ptr<uikit::UILabel> defaultCurrencyLabel;
  std::shared_ptr<uikit::UILabel> defaultCurrencyTitleLabel;
  std::shared_ptr<uikit::UILabel> photosToCameraTitleLabel;
  std::shared_ptr<uikit::UILabel> membersTitleLabel;
  std::shared_ptr<uikit::UILabel> aboutTitleLabel;
  // The default currency as last read; nullptr when there is none.
  std::shared_ptr<Currency> defaultCurrency;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;
  // Reads the default currency and the photos flag into the value labels.
  void refreshLabels();

  // --- What it shows -----------------------------------------------------------------------
  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return 1; }
  size_t numberOfRowsInSection(uikit::UITableView&, size_t) override { return kRowCount; }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;

  // --- What the user does ------------------------------------------------------------------
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  // The currency picker opens single, with the default currency ticked (nothing without
  // one); the photos setting reports to this list.
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  // One currency picked: it becomes the default (stored again when it already was). Every
  // report then pops the picker; a write of the choice that failed is then said over this
  // list (UIHelper::showSettingNotSaved).
  void didSelectCurrencies(CurrenciesViewController& picker, CurrencySet& selectedCurrencies, bool isMultiple) override;
  void settingsDidSave(uikit::UIViewController& controller) override;

 private:
  std::shared_ptr<uikit::UITableViewCell> cells_[kRowCount];
};

}  // namespace tallify
