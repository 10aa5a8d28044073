#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

namespace uikit {

// A bar of bar button items at the bottom of a navigation controller. Its subviews are
// the items' button views, refreshed at every layout.
class UIToolbar : public UIView {
 public:
  using UIView::UIView;
  const char* className() const override { return "UIToolbar"; }

  std::vector<std::shared_ptr<UIBarButtonItem>> items;
  std::optional<UIColor> barTintColor;

  bool needsLayout() const override { return true; }
  void layoutSubviews() override {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    for (auto& item : items) addSubview(item->buttonView());
  }
};

}  // namespace uikit
