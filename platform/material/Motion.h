#pragma once

#include <functional>

#include "platform/uikit/UIViewController.h"

namespace material {

// Closes `controller` with the kit's transition: a plain animated dismiss, with its
// semantics (see UIViewController::dismissViewControllerAnimated).
inline void motionDismissViewController(uikit::UIViewController& controller, std::function<void()> completion = {}) {
  controller.dismissViewControllerAnimated(true, std::move(completion));
}

}  // namespace material
