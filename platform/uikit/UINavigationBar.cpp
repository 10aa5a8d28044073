/*
 * Lays out the navigation bar from the top item of its stack of navigation items, rebuilding every
 * subview at each layout. Pops go through the delegate, which may refuse or change the items
 * before the pop happens. The back button appears only when a second item lies beneath the top; it
 * is wired once per item and routes its tap to userTappedBack.
 */
#include "platform/uikit/UINavigationBar.h"

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISearchController.h"

namespace uikit {

UINavigationBar::UINavigationBar() : UIView(Rect::make(0, 0, UIScreen::kWidth, UIScreen::kTopBarHeight)) {
  titleLabel_ = make<UILabel>();
  titleLabel_->textAlignment = NSTextAlignment::Center;
}

void UINavigationBar::pushNavigationItem(std::shared_ptr<UINavigationItem> item, bool animated) {
  (void)animated;
  if (!item) return;
  // Undoes the dimming a back tap may have left on the item's button, so a re-pushed item shows it
  // fully.
  if (item->backButton_) item->backButton_->alpha = 1;
  items_.push_back(std::move(item));
  setNeedsLayout();
}

std::shared_ptr<UINavigationItem> UINavigationBar::popNavigationItem(bool animated) {
  (void)animated;
  if (items_.empty()) return nullptr;
  auto top = items_.back();
  if (auto d = delegate.lock(); d && !d->shouldPopItem(*this, *top)) return nullptr;
  // The delegate may have changed the items meanwhile; pop only what it agreed to.
  if (items_.empty() || items_.back() != top) return nullptr;
  items_.pop_back();
  if (auto d = delegate.lock()) d->didPopItem(*this, *top);
  return top;
}

void UINavigationBar::setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool animated) {
  (void)animated;
  items_ = std::move(items);
  setNeedsLayout();
}

void UINavigationBar::userTappedBack() {
  // Keeps the bar alive while the pop runs the delegate's callbacks, which may release it.
  auto keep = shared_from_this();
  if (auto back = visibleBackButton()) back->alpha = 0.5;
  popNavigationItem(true);
}

std::shared_ptr<UIButton> UINavigationBar::visibleBackButton() const {
  auto top = topItem();
  // Needs at least two items: the root item has nothing to go back to.
  if (items_.size() < 2 || !top || top->hidesBackButton) return nullptr;
  return top->backButton();
}

void UINavigationBar::layoutSubviews() {
  while (!subviews().empty()) subviews().back()->removeFromSuperview();
  shownLeftViews_.clear();
  shownRightViews_.clear();
  shownTitleViews_.clear();
  shownSearchBar_.reset();
  auto top = topItem();
  if (!top) return;
  if (auto back = visibleBackButton()) {
    // The flag lives on the item, so the tap target is added once however many layouts follow. The
    // target holds the bar weakly, since the bar holds the button.
    if (!top->backButtonWired_) {
      top->backButtonWired_ = true;
      std::weak_ptr<UIView> weakBar = weak_from_this();
      back->addTarget(
          [weakBar](UIControl&) {
            if (auto bar = weakBar.lock()) static_cast<UINavigationBar&>(*bar).userTappedBack();
          },
          UIControlEvents::TouchUpInside);
    }
    addSubview(back);
  }
  // An item's own title label wins when it has text, together with its detail label if any;
  // otherwise the bar's plain label shows the item's title.
  if (top->hasTitleLabel() && !top->titleLabel()->text.empty()) {
    shownTitleViews_.push_back(top->titleLabel());
    if (top->hasDetailLabel()) shownTitleViews_.push_back(top->detailLabel());
  } else {
    titleLabel_->text = top->title;
    shownTitleViews_.push_back(titleLabel_);
  }
  for (auto& v : shownTitleViews_) addSubview(v);
  auto addItems = [&](const std::vector<std::shared_ptr<UIView>>& views,
                      const std::vector<std::shared_ptr<UIBarButtonItem>>& barItems,
                      std::vector<std::shared_ptr<UIView>>& shown) {
    // Custom views replace that side's bar button items entirely.
    if (!views.empty()) {
      shown = views;
    } else {
      for (auto& item : barItems) shown.push_back(item->buttonView());
    }
    for (auto& v : shown) addSubview(v);
  };
  addItems(top->leftViews, top->leftBarButtonItems, shownLeftViews_);
  addItems(top->rightViews, top->rightBarButtonItems, shownRightViews_);
  if (top->searchController) {
    shownSearchBar_ = top->searchController->searchBar();
    addSubview(shownSearchBar_);
  }
}

}  // namespace uikit
