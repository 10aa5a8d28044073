#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"

namespace uikit {

class UISearchController;

// What a screen shows in the navigation bar while it is on top: its title, bar buttons
// and search field, and the Material kit's additions (a title label with a detail label
// beneath it, a styled back button, and left and right views in place of bar items).
class UINavigationItem {
 public:
  UINavigationItem() = default;
  UINavigationItem(const UINavigationItem&) = delete;
  UINavigationItem& operator=(const UINavigationItem&) = delete;

  std::string title;
  std::vector<std::shared_ptr<UIBarButtonItem>> leftBarButtonItems;
  std::vector<std::shared_ptr<UIBarButtonItem>> rightBarButtonItems;
  bool hidesBackButton = false;
  std::shared_ptr<UISearchController> searchController;

  std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const {
    return leftBarButtonItems.empty() ? nullptr : leftBarButtonItems.front();
  }
  void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    leftBarButtonItems.clear();
    if (item) leftBarButtonItems.push_back(std::move(item));
  }
  std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const {
    return rightBarButtonItems.empty() ? nullptr : rightBarButtonItems.front();
  }
  void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    rightBarButtonItems.clear();
    if (item) rightBarButtonItems.push_back(std::move(item));
  }

  // --- The kit's additions ---------------------------------------------------------------
  // Made on first use. When titleLabel has a text, the bar shows it (and the detail label
  // beneath) in place of `title`.
  const std::shared_ptr<UILabel>& titleLabel();
  const std::shared_ptr<UILabel>& detailLabel();
  // The back button the bar shows while this item is on top of another (title "Back").
  const std::shared_ptr<UIButton>& backButton();
  // Views shown in place of the bar button items when not empty.
  std::vector<std::shared_ptr<UIView>> leftViews;
  std::vector<std::shared_ptr<UIView>> rightViews;

  // The text the bar shows as title: titleLabel's text when set, else `title`.
  std::string displayedTitle() const;
  bool hasTitleLabel() const { return titleLabel_ != nullptr; }
  bool hasDetailLabel() const { return detailLabel_ != nullptr; }

 private:
  friend class UINavigationBar;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> detailLabel_;
  std::shared_ptr<UIButton> backButton_;
  bool backButtonWired_ = false;
};

}  // namespace uikit
