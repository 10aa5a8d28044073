#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace uikit {
class UIViewController;
}

namespace analytics {

class ZIVScreenViewReporter;

// Which controller the user looks at, found without the app's help: each window keeps a
// stack of the controllers that appeared in it (weakly held, bottom first) as its
// associated object "zivStack"; after every change the top visible controller of the key
// window's stack becomes the screen-view reporter's current controller. Main thread only.
using ZIVViewControllerStack = std::vector<std::weak_ptr<uikit::UIViewController>>;
inline constexpr const char* kZIVStackKey = "zivStack";
inline constexpr int64_t kZIVNotFound = INT64_MAX;

// Not a framework class whose (or whose base's) default name starts with "_", with its
// view loaded and shown in the key window.
bool isViewControllerTrackable(uikit::UIViewController& controller);
// The key window's stack (3/kZIVViewTrackingUnknownObject and a new one for a value of another type); empty
// without a key window.
ZIVViewControllerStack keyWindowViewControllerStack();
// Stores `stack` as the key window's; nothing without a key window.
void setKeyWindowViewControllerStack(ZIVViewControllerStack stack);
// The index of `controller` in `stack`, kZIVNotFound when absent.
int64_t indexOfViewController(const uikit::UIViewController* controller, const ZIVViewControllerStack& stack);
// Drops the entries whose controller is gone.
void compactPointerArray(ZIVViewControllerStack& stack);
// The controller to report: a named screen in a window first, else the first shown entry
// from the top, descended through its containers and presentations; else the bottom
// entry. nullptr (5/kZIVRootViewControllerNotFound) for an empty stack. Compacts `stack`.
std::shared_ptr<uikit::UIViewController> topVisibleViewController(ZIVViewControllerStack& stack);

// Hands every completed appearance and disappearance to `screens` from now on, unless
// automatic screen reporting is off (the console line I-ACS036001) or an older library of
// the same kind is present (a class "VURUDatabase", 2/kZIVDetectedOlderVersionVorareAnalytics): then nothing is observed.
void installViewControllerTracking(const std::shared_ptr<ZIVScreenViewReporter>& screens);

}  // namespace analytics
