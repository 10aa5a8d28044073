#pragma once

#include <string>

namespace uikit {

// A font by family, size and weight. Visual only: the renderer maps it to CSS.
struct UIFont {
  std::string family = "system";
  double pointSize = 17;
  bool bold = false;

  static UIFont systemFontOfSize(double size) { return UIFont{"system", size, false}; }
  static UIFont boldSystemFontOfSize(double size) { return UIFont{"system", size, true}; }

  friend bool operator==(const UIFont&, const UIFont&) = default;
};

}  // namespace uikit
