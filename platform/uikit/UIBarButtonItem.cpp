/*
 * Builds bar button items in four forms (a title with a style, a system item, an image, or a
 * custom view) and gives the bar the view that draws each one. For the first three forms,
 * buttonView makes one UIButton on first use and copies the item's fields onto it at every call.
 * The button's tap handler holds the item weakly. When tapped, it finds the segue's screen, runs
 * the item's action, then performs the item's segue, passing the item as sender.
 */
#include "platform/uikit/UIBarButtonItem.h"

#include <any>

#include "platform/uikit/UINavigationController.h"

namespace uikit {

UIBarButtonItem::UIBarButtonItem(std::string itemTitle, UIBarButtonItemStyle itemStyle, UIControl::Action itemAction)
    : title(std::move(itemTitle)), style(itemStyle), action(std::move(itemAction)) {}

UIBarButtonItem::UIBarButtonItem(UIBarButtonSystemItem item, UIControl::Action itemAction)
    : title(systemTitle(item)), systemItem(item), action(std::move(itemAction)) {
  // Done and Save take the Done style; every other system item keeps Plain from the member
  // default.
  if (item == UIBarButtonSystemItem::Done || item == UIBarButtonSystemItem::Save) style = UIBarButtonItemStyle::Done;
}

UIBarButtonItem::UIBarButtonItem(std::shared_ptr<UIImage> itemImage, UIBarButtonItemStyle itemStyle,
                                 UIControl::Action itemAction)
    : image(std::move(itemImage)), style(itemStyle), action(std::move(itemAction)) {}

// buttonView returns this view unchanged, so the title, image, enabled state, tint and tag set on
// the item are never copied onto it.
UIBarButtonItem::UIBarButtonItem(std::shared_ptr<UIView> view) : customView(std::move(view)) {}

std::string UIBarButtonItem::systemTitle(UIBarButtonSystemItem item) {
  switch (item) {
    case UIBarButtonSystemItem::Done: return "Done";
    case UIBarButtonSystemItem::Cancel: return "Cancel";
    case UIBarButtonSystemItem::Edit: return "Edit";
    case UIBarButtonSystemItem::Save: return "Save";
    case UIBarButtonSystemItem::Add: return "+";
    case UIBarButtonSystemItem::FlexibleSpace: return "";
    case UIBarButtonSystemItem::Action: return "Share";
    case UIBarButtonSystemItem::Trash: return "Delete";
    case UIBarButtonSystemItem::Refresh: return "Refresh";
    case UIBarButtonSystemItem::Search: return "Search";
  }
  // Reached only for a value outside the enumerators, such as a cast integer; FlexibleSpace also
  // yields an empty title.
  return "";
}

std::shared_ptr<UIView> UIBarButtonItem::buttonView() {
  // A custom item never gets a button of its own.
  if (customView) return customView;
  if (!button_) {
    button_ = make<UIButton>(UIButtonType::System);
    // Held weakly because the item owns button_, which owns this closure; a strong capture would
    // make a cycle that keeps both alive.
    std::weak_ptr<UIBarButtonItem> weak = weak_from_this();
    button_->addTarget(
        [weak](UIControl& sender) {
          auto item = weak.lock();
          // The item is gone, so the tap does nothing.
          if (!item) return;
          // The screen is found before the action runs: the action may close it. A bar
          // button sits in a navigation controller's bar; its screen is the top one.
          std::shared_ptr<UIViewController> source;
          if (!item->triggeredSegue.empty()) {
            if (UIViewController* owner = sender.nearestViewController()) {
              source = owner->shared_from_this();
              // If topViewController yields null, source ends up null and no segue is performed.
              if (auto* nav = dynamic_cast<UINavigationController*>(owner)) source = nav->topViewController();
            }
          }
          // Copied before the action runs, so the segue named at tap time is the one performed
          // even if the action changes the field.
          auto segue = item->triggeredSegue;
          // The action is copied into act first, so it runs whole even if it reassigns
          // item->action.
          if (auto act = item->action) act(sender);
          // The sender is the item wrapped as std::shared_ptr<UIBarButtonItem>, not the button
          // that was tapped.
          if (source) source->performTriggeredSegue(segue, std::any(item));
        },
        UIControlEvents::TouchUpInside);
  }
  // Refreshed on every call, so changes made to the item between layouts reach the button; these
  // setters write the Normal state only.
  button_->setTitle(title);
  button_->setImage(image);
  button_->enabled = enabled;
  button_->tintColor = tintColor;
  button_->tag = tag;
  return button_;
}

}  // namespace uikit
