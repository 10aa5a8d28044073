#pragma once

#include <memory>
#include <vector>

#include "platform/material/Presets.h"
#include "platform/uikit/UIView.h"

namespace material {

// A horizontal bar with views on the left, in the centre and on the right. Setting a list
// makes its views subviews (left, then centre, then right).
class Bar : public uikit::UIView {
 public:
  using uikit::UIView::UIView;
  const char* className() const override { return "Bar"; }

  const std::vector<std::shared_ptr<uikit::UIView>>& leftViews() const { return left_; }
  const std::vector<std::shared_ptr<uikit::UIView>>& centerViews() const { return center_; }
  const std::vector<std::shared_ptr<uikit::UIView>>& rightViews() const { return right_; }
  void setLeftViews(std::vector<std::shared_ptr<uikit::UIView>> views);
  void setCenterViews(std::vector<std::shared_ptr<uikit::UIView>> views);
  void setRightViews(std::vector<std::shared_ptr<uikit::UIView>> views);

  // Visual only.
  std::optional<uikit::UIColor> dividerColor;
  HeightPreset heightPreset = HeightPreset::normal;
  EdgeInsetsPreset contentEdgeInsetsPreset = EdgeInsetsPreset::none;
  double interimSpace = 0;

 protected:
  void rebuild();

 private:
  std::vector<std::shared_ptr<uikit::UIView>> left_, center_, right_;
};

}  // namespace material
