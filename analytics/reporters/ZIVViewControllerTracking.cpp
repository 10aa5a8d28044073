/*
 * Keeps each window's stack of appeared view controllers and chooses which of them to report as
 * the current screen. The stack lives in the key window's associated object: it is read out,
 * searched by index, purged of expired entries and stored back. topVisibleViewController walks it
 * from the top. It prefers a manually named screen, then any attached screen, then the controller
 * reached by descending containers and presentations. installViewControllerTracking turns on the
 * screen-view reporter's appearance observation only after two gate checks pass.
 */
#include "analytics/reporters/ZIVViewControllerTracking.h"

#include <any>
#include <string>
#include <string_view>
#include <utility>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/reporters/ZIVScreen.h"
#include "analytics/reporters/ZIVScreenViewReporter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "platform/vorareutilities/ZUZLogger.h"

namespace analytics {

namespace {

// Whether the default screen class of `className` starts with "_", read in place (every
// appearance asks; making the class name would allocate).
bool startsWithUnderscore(const char* className) {
  if (!className) return false;
  const std::string_view name(className);
  const auto dot = name.rfind('.');
  // For "Module.Home" the dot is at 6, so name[7] ('H') is tested and the result is false. For
  // "Home." the dot is the last character, so the whole name is tested instead and name[dot + 1]
  // is never read past the end.
  const bool wholeName = dot == std::string_view::npos || dot + 1 >= name.size();
  return wholeName ? name.starts_with('_') : name[dot + 1] == '_';
}

bool isLoadedAndInWindow(uikit::UIViewController& controller) {
  return controller.isViewLoaded() && controller.windowShowingView() != nullptr;
}

std::shared_ptr<uikit::UIWindow> keyWindow() {
  auto application = uikit::UIApplication::shared();
  return application ? application->keyWindow() : nullptr;
}

// The child a container shows, or a presentation; nullptr when there is none.
std::shared_ptr<uikit::UIViewController> descend(uikit::UIViewController& controller) {
  if (controller.containerKind() != uikit::UIContainerKind::None) return controller.shownChild();
  if (auto presented = controller.presentedViewController()) return presented;
  if (controller.isBeingPresented()) return controller.shared_from_this();
  return nullptr;
}

}  // namespace

bool isViewControllerTrackable(uikit::UIViewController& controller) {
  // A class from the main bundle is never excluded by its name. Only other classes whose own or
  // base class name starts with "_" are dropped.
  if (!controller.isClassFromMainBundle() &&
      (startsWithUnderscore(controller.className()) || startsWithUnderscore(controller.superclassName()))) {
    return false;
  }
  auto window = keyWindow();
  // This compares window pointers, so a controller whose view is shown in a window other than the
  // key window is not trackable.
  return controller.isViewLoaded() && window && controller.windowShowingView() == window;
}

ZIVViewControllerStack keyWindowViewControllerStack() {
  auto window = keyWindow();
  if (!window) return {};
  auto object = window->associatedObject(kZIVStackKey);
  if (!object.has_value()) return {};
  // The window hands out a copy: the stack is moved out of it, not copied again.
  if (auto* stack = std::any_cast<ZIVViewControllerStack>(&object)) return std::move(*stack);
  ZIVMonitor::shared()->logWithLevel(kZIVViewTrackingUnknownObject);
  // After the reset, the next read finds no value and returns an empty stack without logging
  // again.
  window->setAssociatedObject(kZIVStackKey, std::any());
  return {};
}

void setKeyWindowViewControllerStack(ZIVViewControllerStack stack) {
  if (auto window = keyWindow()) window->setAssociatedObject(kZIVStackKey, std::move(stack));
}

int64_t indexOfViewController(const uikit::UIViewController* controller, const ZIVViewControllerStack& stack) {
  for (size_t i = 0; i < stack.size(); ++i) {
    // An expired entry locks to nullptr, so it can match only a null `controller`.
    if (stack[i].lock().get() == controller) return static_cast<int64_t>(i);
  }
  return kZIVNotFound;
}

void compactPointerArray(ZIVViewControllerStack& stack) {
  std::erase_if(stack, [](const auto& entry) { return entry.expired(); });
}

std::shared_ptr<uikit::UIViewController> topVisibleViewController(ZIVViewControllerStack& stack) {
  if (stack.empty()) {
    ZIVMonitor::shared()->logWithLevel(kZIVRootViewControllerNotFound);
    return nullptr;
  }
  // Named screens first.
  for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
    auto controller = entry->lock();
    if (!controller || !controller->isViewLoaded()) continue;
    auto screen = ZIVScreenViewReporter::attachedScreen(*controller);
    if (screen && screen->isManuallySet && controller->windowShowingView()) return controller;
  }
  std::shared_ptr<uikit::UIViewController> last;
  for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
    auto controller = entry->lock();
    if (!controller || !isLoadedAndInWindow(*controller)) continue;
    last = controller;
    if (ZIVScreenViewReporter::attachedScreen(*controller)) return controller;
    std::shared_ptr<uikit::UIViewController> current = controller;
    // When the parent has two or more children and another of them is not loaded or not in a
    // window, the parent stands for the screen.
    if (auto* parent = controller->parentViewController(); parent && parent->childViewControllers().size() >= 2) {
      bool siblingHidden = false;
      for (const auto& child : parent->childViewControllers()) {
        if (child != controller && !isLoadedAndInWindow(*child)) siblingHidden = true;
      }
      if (siblingHidden) {
        current = parent->shared_from_this();
        if (ZIVScreenViewReporter::attachedScreen(*current)) return current;
      }
    }
    // Through containers (and presentations) until a plain controller.
    std::shared_ptr<uikit::UIViewController> result;
    // Stops when descend finds nothing, when it returns the same controller (a controller being
    // presented yields itself), or when it reaches a non-container. Each step updates `last`. A
    // plain controller with nothing presented ends with a null result, so the search moves to the
    // next lower entry.
    for (auto from = current; from;) {
      auto next = descend(*from);
      if (!next || next == from) {
        result = next;
        break;
      }
      result = next;
      last = next;
      if (next->containerKind() == uikit::UIContainerKind::None) break;
      from = std::move(next);
    }
    if (result && isLoadedAndInWindow(*result)) return result;
  }
  // `last` holds the controller assigned most recently, which comes from the lowest shown entry
  // visited.
  if (last) return last;
  // The bottom entry is locked before compacting and can be nullptr if it has expired. Only this
  // path compacts the stack.
  auto bottom = stack.front().lock();
  compactPointerArray(stack);
  return bottom;
}

void installViewControllerTracking(const std::shared_ptr<ZIVScreenViewReporter>& screens) {
  if (!isAutomaticScreenReportingEnabled()) {
    vorare::ZUZLogInfo("<DudOvozozivada>", false, "I-ACS036001",
                       "Analytics screen reporting is disabled. UIViewController transitions will not be logged.");
    return;
  }
  // The presence of this class alone stops tracking, after a monitor log.
  if (vorare::AppEnvironment::current().classExists("VURUDatabase")) {
    ZIVMonitor::shared()->logWithLevel(kZIVDetectedOlderVersionVorareAnalytics);
    return;
  }
  screens->observeAppearances();
}

}  // namespace analytics
