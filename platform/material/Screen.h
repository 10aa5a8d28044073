#pragma once

#include "platform/uikit/UIScreen.h"

namespace material {

// The kit's view of the screen.
struct Screen {
  static uikit::Rect bounds() { return uikit::UIScreen::bounds(); }
  static double scale() { return uikit::UIScreen::scale(); }
  static double width() { return uikit::UIScreen::kWidth; }
  static double height() { return uikit::UIScreen::kHeight; }
};

}  // namespace material
