#pragma once

#include <memory>

#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableViewController.h"
#include "screens/trips/PhotosToCameraRollSettingsViewControllerDelegate.h"

namespace tallify {

// The photos setting: one row with a switch bound to the user default
// "photosToCameraRoll" (whether a photo taken for an expense is also copied to the camera
// roll). The switch starts as TallifySettings::photosToCameraRollEnabled(); each change is
// stored and synchronized at once, then the delegate hears settingsDidSave. The scene
// "PhotosToCameraRollSetting" of "MainStoryboard".
class PhotosToCameraRollSettingsViewController : public uikit::UITableViewController {
  TALLIFY_CONTROLLER_CLASS(PhotosToCameraRollSettingsViewController, uikit::UITableViewController)

 public:
  PhotosToCameraRollSettingsViewController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

  std::shared_ptr<uikit::UISwitch> photosToCameraRollSwitch;
  std::weak_ptr<PhotosToCameraRollSettingsViewControllerDelegate> delegate;

  void viewDidLoad() override;
  void prepareNavigationItem();

  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return 1; }
  size_t numberOfRowsInSection(uikit::UITableView&, size_t) override { return 1; }
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;

  // The switch's value changed: store it, synchronize, tell the delegate; a write that
  // failed is then said over this screen (UIHelper::showSettingNotSaved).
  void settingValueChanged();

 private:
  std::shared_ptr<uikit::UITableViewCell> cell_;
};

}  // namespace tallify
