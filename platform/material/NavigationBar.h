#pragma once

#include "platform/material/Presets.h"
#include "platform/uikit/UINavigationBar.h"

namespace material {

// The kit's navigation bar. Visual additions only.
class NavigationBar : public uikit::UINavigationBar {
 public:
  using uikit::UINavigationBar::UINavigationBar;
  const char* className() const override { return "NavigationBar"; }

  DepthPreset depthPreset = DepthPreset::depth1;
  std::optional<uikit::UIColor> dividerColor;
};

}  // namespace material
