/*
 * Declares a card view that holds up to three parts by shared pointer and rebuilds its subviews
 * from them through a private rebuild run by each setter. The remaining public fields carry
 * presets and insets for drawing and play no part in the subview order.
 */
#pragma once

#include <memory>

#include "platform/material/Bar.h"
#include "platform/material/Presets.h"
#include "platform/material/Toolbar.h"
#include "platform/uikit/UIView.h"

namespace material {

// A card: a toolbar on top, a content view, a bottom bar. Each part set becomes a
// subview, in that order.
class Card : public uikit::UIView {
 public:
  using uikit::UIView::UIView;
  const char* className() const override { return "Card"; }

  // A reference to the stored pointer. It is nullptr until the part is set and changes when the
  // setter runs.
  const std::shared_ptr<Toolbar>& toolbar() const { return toolbar_; }
  void setToolbar(std::shared_ptr<Toolbar> toolbar);
  const std::shared_ptr<uikit::UIView>& contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<uikit::UIView> view);
  const std::shared_ptr<Bar>& bottomBar() const { return bottomBar_; }
  void setBottomBar(std::shared_ptr<Bar> bar);

  // Visual only.
  EdgeInsetsPreset contentViewEdgeInsetsPreset = EdgeInsetsPreset::none;
  uikit::EdgeInsets contentViewEdgeInsets;
  EdgeInsetsPreset toolbarEdgeInsetsPreset = EdgeInsetsPreset::none;
  uikit::EdgeInsets toolbarEdgeInsets;
  EdgeInsetsPreset bottomBarEdgeInsetsPreset = EdgeInsetsPreset::none;
  uikit::EdgeInsets bottomBarEdgeInsets;
  DepthPreset depthPreset = DepthPreset::depth1;
  Depth depth;
  CornerRadiusPreset cornerRadiusPreset = CornerRadiusPreset::cornerRadius1;

 private:
  void rebuild();
  std::shared_ptr<Toolbar> toolbar_;
  std::shared_ptr<uikit::UIView> contentView_;
  std::shared_ptr<Bar> bottomBar_;
};

}  // namespace material
