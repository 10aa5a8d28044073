#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"

namespace uikit {

enum class UIBarButtonSystemItem { Done, Cancel, Edit, Save, Add, FlexibleSpace, Action, Trash, Refresh, Search };
enum class UIBarButtonItemStyle { Plain = 0, Done = 2 };

// A button of a navigation bar or toolbar, handled through std::shared_ptr. Items are not views; the bar draws each with
// its buttonView(), a UIButton made on first use, so it keeps one id for the renderer.
// A tap runs `action` (with the button view as sender), then performs `triggeredSegue`
// on the screen whose navigation item holds the item.
class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
 public:
  UIBarButtonItem(std::string title, UIBarButtonItemStyle style, UIControl::Action action = {});
  UIBarButtonItem(UIBarButtonSystemItem systemItem, UIControl::Action action = {});
  UIBarButtonItem(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style, UIControl::Action action = {});
  // An item drawn by `customView` (a Material button); its own actions apply.
  explicit UIBarButtonItem(std::shared_ptr<UIView> customView);
  UIBarButtonItem(const UIBarButtonItem&) = delete;
  UIBarButtonItem& operator=(const UIBarButtonItem&) = delete;

  // The platform's title of a system item ("Done", "Cancel", "Edit", "Save", "+"...).
  static std::string systemTitle(UIBarButtonSystemItem item);

  std::string title;
  std::shared_ptr<UIImage> image;
  std::optional<UIBarButtonSystemItem> systemItem;
  UIBarButtonItemStyle style = UIBarButtonItemStyle::Plain;
  bool enabled = true;
  std::optional<UIColor> tintColor;
  int tag = 0;
  UIControl::Action action;
  std::string triggeredSegue;
  std::shared_ptr<UIView> customView;

  // The view that draws the item: the custom view, or a button kept in step with the
  // item's title, image and enabled state each time a bar lays it out.
  std::shared_ptr<UIView> buttonView();

 private:
  std::shared_ptr<UIButton> button_;
};

}  // namespace uikit
