#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/material/Button.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

namespace material {

class FABMenu;

// Told when a floating menu opens and closes. Held weakly.
class FABMenuDelegate {
 public:
  virtual ~FABMenuDelegate() = default;
  virtual void fabMenuWillOpen(FABMenu& menu) { (void)menu; }
  virtual void fabMenuDidOpen(FABMenu& menu) { (void)menu; }
  virtual void fabMenuWillClose(FABMenu& menu) { (void)menu; }
  virtual void fabMenuDidClose(FABMenu& menu) { (void)menu; }
};

// One entry of a floating menu: a small round button with a title beside it. The screen
// puts its action on `fabButton()`.
class FABMenuItem : public uikit::UIView {
 public:
  FABMenuItem();
  const char* className() const override { return "FABMenuItem"; }

  const std::string& title() const { return titleLabel_->text; }
  void setTitle(std::string title) { titleLabel_->text = std::move(title); }
  const std::shared_ptr<uikit::UILabel>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<FABButton>& fabButton() const { return fabButton_; }

 private:
  std::shared_ptr<uikit::UILabel> titleLabel_;
  std::shared_ptr<FABButton> fabButton_;
};

enum class FABMenuDirection { up, down, left, right };

// A floating button that opens a list of items. A tap on the button opens the menu when
// closed and closes it when open; the items show only while it is open. Handled through
// std::shared_ptr (make<FABMenu>()).
class FABMenu : public uikit::UIView {
 public:
  FABMenu() = default;
  const char* className() const override { return "FABMenu"; }

  const std::shared_ptr<FABButton>& fabButton() const { return fabButton_; }
  // Installs the menu's button (a subview), whose tap toggles the menu.
  void setFabButton(std::shared_ptr<FABButton> button);
  const std::vector<std::shared_ptr<FABMenuItem>>& fabMenuItems() const { return items_; }
  void setFabMenuItems(std::vector<std::shared_ptr<FABMenuItem>> items);

  std::weak_ptr<FABMenuDelegate> delegate;
  FABMenuDirection direction = FABMenuDirection::up;
  uikit::Size fabMenuItemSize{48, 48};

  bool isOpened() const { return opened_; }
  // Opens: fabMenuWillOpen, the items show, fabMenuDidOpen. Nothing when open.
  void open(std::function<void(uikit::UIView&)> completion = {});
  // Closes: fabMenuWillClose, the items hide, fabMenuDidClose, then `completion`. The
  // animation parameters are carried for the look only. Nothing when closed.
  void close(double duration = 0.15, double delay = 0, double usingSpringWithDamping = 0.5,
             double initialSpringVelocity = 0, std::function<void(uikit::UIView&)> animations = {},
             std::function<void(uikit::UIView&)> completion = {});
  // What a tap on the button does.
  void toggle();

 private:
  void showItems();
  std::shared_ptr<FABButton> fabButton_;
  std::vector<std::shared_ptr<FABMenuItem>> items_;
  bool opened_ = false;
};

}  // namespace material
