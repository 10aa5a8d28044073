#pragma once

#include "platform/uikit/UIFont.h"

namespace material {

// The kit's font (the renderer uses Debian's Roboto files).
struct RobotoFont {
  static uikit::UIFont regular(double size) { return uikit::UIFont{"Roboto", size, false}; }
  static uikit::UIFont bold(double size) { return uikit::UIFont{"Roboto", size, true}; }
};

}  // namespace material
