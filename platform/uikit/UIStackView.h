#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

namespace uikit {

// A column of views, one under the other in the order they were arranged, inside the
// view's layout margins and with the platform's standard spacing between them (a vertical
// stack whose arrangement follows its margins). The renderer lays it out as such a column
// at any screen width; the frames of the arranged views are not used.
class UIStackView : public UIView {
 public:
  using UIView::UIView;
  const char* className() const override { return "UIStackView"; }

  // Adds `view` at the end of the column.
  void addArrangedSubview(std::shared_ptr<UIView> view) { addSubview(std::move(view)); }
};

}  // namespace uikit
