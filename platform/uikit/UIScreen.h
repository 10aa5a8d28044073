#pragma once

#include "platform/uikit/Geometry.h"

namespace uikit {

// The phone's screen: a fixed logical size, the frame the browser page draws.
struct UIScreen {
  static constexpr double kWidth = 375;
  static constexpr double kHeight = 667;
  static constexpr double kScale = 2;
  // Height of the status bar plus a navigation bar, and of a toolbar or tab bar.
  static constexpr double kTopBarHeight = 64;
  static constexpr double kBottomBarHeight = 49;

  static Rect bounds() { return Rect::make(0, 0, kWidth, kHeight); }
  static double scale() { return kScale; }
};

}  // namespace uikit
