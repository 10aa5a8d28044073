#pragma once

#include <cstdint>

namespace uikit {

// A colour as red, green, blue and alpha in 0...1. Visual only: carried to the renderer.
struct UIColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static UIColor rgb(int red, int green, int blue, double alpha = 1.0) {
    return UIColor{red / 255.0, green / 255.0, blue / 255.0, alpha};
  }
  static UIColor white(double white = 1.0, double alpha = 1.0) { return UIColor{white, white, white, alpha}; }
  static UIColor whiteColor() { return white(); }
  static UIColor blackColor() { return UIColor{0, 0, 0, 1}; }
  static UIColor clearColor() { return UIColor{0, 0, 0, 0}; }
  static UIColor blueColor() { return UIColor{0, 0, 1, 1}; }
  static UIColor redColor() { return UIColor{1, 0, 0, 1}; }
  static UIColor grayColor() { return UIColor{0.5, 0.5, 0.5, 1}; }

  // The colour with the same components and `alpha`.
  UIColor withAlphaComponent(double newAlpha) const { return UIColor{red, green, blue, newAlpha}; }

  friend bool operator==(const UIColor&, const UIColor&) = default;
};

}  // namespace uikit
