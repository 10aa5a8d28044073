#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIView.h"

namespace uikit {

class UINavigationBar;

// Asked by a navigation bar before it pops an item, and told after.
class UINavigationBarDelegate {
 public:
  virtual ~UINavigationBarDelegate() = default;
  virtual bool shouldPopItem(UINavigationBar& navigationBar, UINavigationItem& item) {
    (void)navigationBar, (void)item;
    return true;
  }
  virtual void didPopItem(UINavigationBar& navigationBar, UINavigationItem& item) { (void)navigationBar, (void)item; }
};

// The bar at the top of a navigation controller: a stack of navigation items, showing the
// top one (its title, bar buttons or the kit's views, search field) and a back button when
// an item lies beneath it. Its subviews follow the top item at every layout.
class UINavigationBar : public UIView {
 public:
  UINavigationBar();
  const char* className() const override { return "UINavigationBar"; }

  const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
  std::shared_ptr<UINavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
  std::shared_ptr<UINavigationItem> backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
  }
  void pushNavigationItem(std::shared_ptr<UINavigationItem> item, bool animated);
  // Asks the delegate's shouldPopItem; when it agrees (or there is no delegate) removes the
  // top item, tells didPopItem and answers the item. nullptr when refused or empty.
  std::shared_ptr<UINavigationItem> popNavigationItem(bool animated);
  void setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool animated);

  std::weak_ptr<UINavigationBarDelegate> delegate;

  // The user's tap on the back button: the touch dims the button, then the bar pops its
  // top item through popNavigationItem.
  void userTappedBack();
  // The back button shown now, or nullptr.
  std::shared_ptr<UIButton> visibleBackButton() const;
  // The label showing a plain title (when the top item uses no title label).
  const std::shared_ptr<UILabel>& plainTitleLabel() const { return titleLabel_; }

  // What the last layout shows, by place (for the renderer).
  const std::vector<std::shared_ptr<UIView>>& shownTitleViews() const { return shownTitleViews_; }
  const std::vector<std::shared_ptr<UIView>>& shownLeftViews() const { return shownLeftViews_; }
  const std::vector<std::shared_ptr<UIView>>& shownRightViews() const { return shownRightViews_; }
  const std::shared_ptr<UIView>& shownSearchBar() const { return shownSearchBar_; }

  // Visual only.
  std::optional<UIColor> barTintColor;
  bool translucent = true;

  bool needsLayout() const override { return true; }
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<UINavigationItem>> items_;
  std::shared_ptr<UILabel> titleLabel_;
  std::vector<std::shared_ptr<UIView>> shownTitleViews_, shownLeftViews_, shownRightViews_;
  std::shared_ptr<UIView> shownSearchBar_;
};

}  // namespace uikit
