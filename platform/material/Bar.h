#pragma once

#include <memory>
#include <vector>

#include "platform/material/Presets.h"
#include "platform/uikit/UIView.h"

namespace material {

// A horizontal bar with views on the left, in the centre and on the right. Setting a list
// makes its views subviews (left, then centre, then right). The renderer draws them in that
// order, side by side: with no centre views, an empty BarSpace stands between the left and
// the right views and takes the room between them, so the right views stand at the bar's
// right edge; with centre views the three follow each other.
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
  std::shared_ptr<uikit::UIView> space_;
};

// The room between a bar's left and right views when it has no centre views. Shows nothing.
class BarSpace : public uikit::UIView {
 public:
  using uikit::UIView::UIView;
  const char* className() const override { return "BarSpace"; }
};

}  // namespace material
