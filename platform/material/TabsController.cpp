/*
 * Implements tabs. The constructor makes every view controller a child and collects one button per
 * tab; prepare() frames the bar and the container and wires each button to select its tab;
 * select() swaps the shown child. The selected index, the root controller and the buttons'
 * selected flags are kept in step, and only a tap reports to the delegate.
 */
#include "platform/material/TabsController.h"

#include "platform/uikit/UIScreen.h"

namespace material {

TabsController::TabsController(std::vector<std::shared_ptr<uikit::UIViewController>> viewControllers,
                               size_t selectedIndex)
    : TransitionController(nullptr),
      tabs_(std::move(viewControllers)),
      tabBar_(uikit::make<Bar>()),
      selected_(selectedIndex < tabs_.size() ? selectedIndex : 0) {
  std::vector<std::shared_ptr<uikit::UIView>> buttons;
  for (auto& tab : tabs_) {
    addChildViewController(tab);
    auto owner = std::dynamic_pointer_cast<TransitionController>(tab);
    auto item = owner ? owner->tabItem() : uikit::make<Button>();
    items_.push_back(item);
    buttons.push_back(item);
  }
  tabBar_->setCenterViews(buttons);
  if (!tabs_.empty()) root_ = tabs_[selected_];
  if (!items_.empty()) items_[selected_]->selected = true;
}

std::vector<std::shared_ptr<uikit::UIViewController>> TabsController::childrenForAppearance() const {
  if (selected_ < tabs_.size()) return {tabs_[selected_]};
  return {};
}

void TabsController::prepare() {
  TransitionController::prepare();
  auto v = view();
  const double h = uikit::UIScreen::kBottomBarHeight;
  if (tabBarAlignment == TabBarAlignment::top) {
    tabBar_->frame = uikit::Rect::make(0, 0, v->frame.width(), h);
    container()->frame = uikit::Rect::make(0, h, v->frame.width(), v->frame.height() - h);
  } else {
    tabBar_->frame = uikit::Rect::make(0, v->frame.height() - h, v->frame.width(), h);
    container()->frame = uikit::Rect::make(0, 0, v->frame.width(), v->frame.height() - h);
  }
  // The renderer draws a view's subviews in order, in a column: a bar at the top comes
  // before the container, one at the bottom after it.
  if (tabBarAlignment == TabBarAlignment::top) {
    v->insertSubview(tabBar_, 0);
  } else {
    v->addSubview(tabBar_);
  }
  // The button closures capture the controller weakly, so buttons the controller owns do not keep
  // it alive.
  std::weak_ptr<uikit::UIViewController> weak = weak_from_this();
  for (size_t i = 0; i < items_.size(); ++i) {
    // Hidden tabs are loaded now, so their own preparation (which titles their tab item)
    // has run before the bar is first drawn; they appear only when selected.
    tabs_[i]->view();
    // Only tabs that are not TransitionControllers are titled here, and only when their button has
    // no title yet. This runs after view(), so a title set while the view loads is used.
    if (!std::dynamic_pointer_cast<TransitionController>(tabs_[i]) && items_[i]->currentTitle().empty()) {
      items_[i]->setTitle(tabs_[i]->title());
    }
    items_[i]->addTarget(
        [weak, i](uikit::UIControl&) {
          auto self = std::static_pointer_cast<TabsController>(weak.lock());
          if (!self || i == self->selected_) return;
          const size_t before = self->selected_;
          self->select(i);
          // select() can refuse when no transition is allowed, so the delegate is told only if the
          // selection really changed.
          if (self->selected_ == before) return;
          if (auto d = self->delegate.lock()) d->tabsControllerDidSelect(*self, *self->tabs_[i]);
        },
        uikit::UIControlEvents::TouchUpInside);
  }
  placeRootView();
}

void TabsController::select(size_t index) {
  if (index >= tabs_.size() || index == selected_ || !transitionAllowed("select tab")) return;
  auto keep = shared_from_this();
  auto old = tabs_[selected_];
  auto next = tabs_[index];
  const bool onScreen = isOnScreen();
  {
    TransitionScope scope;
    next->view();
    // Appearance calls happen only while on screen. They begin before the swap and end after the
    // scope closes, so both tabs see a matched begin and end pair.
    if (onScreen) {
      old->beginAppearanceTransition(false, false);
      next->beginAppearanceTransition(true, false);
    }
    selected_ = index;
    root_ = next;
    placeRootView();
  }
  if (onScreen) {
    old->endAppearanceTransition();
    next->endAppearanceTransition();
  }
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->selected = i == selected_;
}

}  // namespace material
