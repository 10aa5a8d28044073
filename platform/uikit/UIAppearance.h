#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIColor.h"

namespace uikit {

// The application-wide look of bars (the platform's appearance proxies). Visual only:
// the renderer reads it; bars made later pick it up there. `whenContainedIn` holds the
// values set for bars inside a named container class ("NavigationController").
struct BarAppearance {
  std::optional<UIColor> barTintColor;
  std::optional<UIColor> tintColor;
  std::optional<UIColor> titleColor;
};

struct UIAppearance {
  BarAppearance navigationBar;
  BarAppearance toolbar;
  BarAppearance tabBar;
  std::optional<UIColor> barButtonTitleColor;
  std::map<std::string, BarAppearance> navigationBarWhenContainedIn;

  // The application's one appearance. Main thread only.
  static UIAppearance& shared() {
    static UIAppearance appearance;
    return appearance;
  }
  void reset() { *this = UIAppearance{}; }
};

}  // namespace uikit
