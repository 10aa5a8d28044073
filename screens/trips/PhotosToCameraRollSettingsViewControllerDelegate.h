#pragma once

namespace uikit {
class UIViewController;
}

namespace tallify {

// Told by the photos setting that it stored a new value. Held weakly by that screen.
class PhotosToCameraRollSettingsViewControllerDelegate {
 public:
  virtual ~PhotosToCameraRollSettingsViewControllerDelegate() = default;
  virtual void settingsDidSave(uikit::UIViewController& controller) = 0;
};

}  // namespace tallify
