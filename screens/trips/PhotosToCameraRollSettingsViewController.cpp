/*
 * Builds the single-row photos setting and writes each change of its switch straight to the
 * standard user defaults. viewDidLoad makes the switch and one cell, and cellForRowAtIndexPath
 * hands back that cell for every row. settingValueChanged runs on each toggle: it stores the
 * value, synchronizes, tells the delegate, and reports a failed write last.
 */
#include "screens/trips/PhotosToCameraRollSettingsViewController.h"

#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/trips/SettingsNavigationItem.h"
#include "screens/trips/TallifySettings.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

void PhotosToCameraRollSettingsViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  photosToCameraRollSwitch = uikit::make<uikit::UISwitch>(uikit::Rect::make(306, 6, 51, 31));
  photosToCameraRollSwitch->setOn(TallifySettings::photosToCameraRollEnabled());
  photosToCameraRollSwitch->addTarget(
      uikit::weakAction(*this, &PhotosToCameraRollSettingsViewController::settingValueChanged),
      uikit::UIControlEvents::ValueChanged);
  // The cell is built once and kept in cell_, so every call of cellForRowAtIndexPath returns the
  // same cell with its switch inside.
  cell_ = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, "PhotosToCameraRollCell");
  cell_->textLabel()->text = foundation::localizedString("SETTINGS_PHOTOS_TO_CAMERA_ROLL");
  cell_->contentView()->addSubview(photosToCameraRollSwitch);
  cell_->selectionStyle = uikit::UITableViewCellSelectionStyle::None;
  prepareNavigationItem();
}

void PhotosToCameraRollSettingsViewController::prepareNavigationItem() {
  prepareSettingsNavigationItem(*navigationItem(), "SETTINGS_TITLE");
}

std::shared_ptr<uikit::UITableViewCell> PhotosToCameraRollSettingsViewController::cellForRowAtIndexPath(
    uikit::UITableView&, const uikit::IndexPath&) {
  return cell_;
}

void PhotosToCameraRollSettingsViewController::settingValueChanged() {
  auto& defaults = foundation::UserDefaults::standard();
  defaults.setBool(photosToCameraRollSwitch->isOn(), TallifySettings::kPhotosToCameraRollKey);
  foundation::Error error;
  // A failed synchronize does not stop the delegate being told: the value is already set in the
  // defaults, so the settings list can refresh to it first.
  const bool written = defaults.synchronizeOrWarn(&error);
  // The delegate is held weakly; when it is gone, the change is still stored.
  if (auto d = delegate.lock()) d->settingsDidSave(*this);
  // Over the switch, which shows the choice in use.
  if (!written) UIHelper::showSettingNotSaved(*this, error);
}

}  // namespace tallify
