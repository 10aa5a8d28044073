#pragma once

namespace uikit {
class UIViewController;
}

namespace tallify {

class Trip;

// What the trip editor tells the screen that opened it. Held weakly by the editor.
class TripDetailsViewControllerDelegate {
 public:
  virtual ~TripDetailsViewControllerDelegate() = default;
  // The user cancelled; every change made in the editor has been undone.
  virtual void tripDetailsViewControllerDidCancel(uikit::UIViewController& editor) = 0;
  // The trip was saved (new or edited); the editor is closing.
  virtual void tripDetailsViewControllerDidSave(uikit::UIViewController& editor, Trip* trip) = 0;
  // The trip was deleted and saved, and the editor has closed.
  virtual void tripDetailsViewControllerDidDelete(uikit::UIViewController& editor) = 0;
};

}  // namespace tallify
