/*
 * Implements the floating menu and its entries. The menu owns a button whose tap calls toggle(),
 * and a list of items whose hidden flags follow the opened state through showItems(). open() and
 * close() ignore repeat calls, keep the menu alive while the callbacks run, and tell the weakly
 * held delegate before and after the state changes.
 */
#include "platform/material/FABMenu.h"

#include "platform/material/RobotoFont.h"

namespace material {

FABMenuItem::FABMenuItem() : titleLabel_(uikit::make<uikit::UILabel>()), fabButton_(uikit::make<FABButton>()) {
  titleLabel_->font = RobotoFont::regular(14);
  addSubview(titleLabel_);
  addSubview(fabButton_);
}

void FABMenu::setFabButton(std::shared_ptr<FABButton> button) {
  if (fabButton_) fabButton_->removeFromSuperview();
  fabButton_ = std::move(button);
  if (!fabButton_) return;
  addSubview(fabButton_);
  // The tap closure holds the menu only weakly, because the menu owns the button that stores the
  // closure; a strong capture would keep both alive.
  std::weak_ptr<uikit::UIView> weak = weak_from_this();
  fabButton_->addTarget(
      [weak](uikit::UIControl&) {
        if (auto self = weak.lock()) static_cast<FABMenu&>(*self).toggle();
      },
      uikit::UIControlEvents::TouchUpInside);
}

void FABMenu::setFabMenuItems(std::vector<std::shared_ptr<FABMenuItem>> items) {
  for (auto& item : items_) item->removeFromSuperview();
  items_ = std::move(items);
  for (auto& item : items_) addSubview(item);
  // New items take on the current state at once: items set while the menu is open show, and items
  // set while it is closed stay hidden.
  showItems();
}

void FABMenu::showItems() {
  for (auto& item : items_) item->hidden = !opened_;
}

void FABMenu::toggle() {
  if (opened_) {
    close();
  } else {
    open();
  }
}

void FABMenu::open(std::function<void(uikit::UIView&)> completion) {
  if (opened_) return;
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->fabMenuWillOpen(*this);
  opened_ = true;
  showItems();
  if (auto d = delegate.lock()) d->fabMenuDidOpen(*this);
  if (completion) completion(*this);
}

void FABMenu::close(double duration, double delay, double usingSpringWithDamping, double initialSpringVelocity,
                    std::function<void(uikit::UIView&)> animations, std::function<void(uikit::UIView&)> completion) {
  (void)duration, (void)delay, (void)usingSpringWithDamping, (void)initialSpringVelocity;
  if (!opened_) return;
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->fabMenuWillClose(*this);
  opened_ = false;
  if (animations) {
    // Both callbacks run once per item, with the item as the argument, and never with the menu
    // itself.
    for (auto& item : items_) animations(*item);
  }
  showItems();
  if (auto d = delegate.lock()) d->fabMenuDidClose(*this);
  if (completion) {
    for (auto& item : items_) completion(*item);
  }
}

}  // namespace material
