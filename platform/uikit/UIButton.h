#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"

namespace uikit {

enum class UIButtonType { Custom = 0, System = 1, DetailDisclosure = 2, ContactAdd = 5, Close = 7 };
enum class UIControlState { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

// A tappable control with a title and/or an image per state. A tap sends TouchUpInside;
// a button wired to a segue (`triggeredSegue`) then asks its screen to perform it.
class UIButton : public UIControl {
 public:
  explicit UIButton(UIButtonType type = UIButtonType::Custom) : buttonType_(type) {}
  static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
  const char* className() const override { return "UIButton"; }

  UIButtonType buttonType() const { return buttonType_; }

  void setTitle(std::string title, UIControlState state = UIControlState::Normal) { titles_[state] = std::move(title); }
  // The title for `state`, falling back to the normal state's; "" when none.
  std::string titleForState(UIControlState state) const;
  std::string currentTitle() const { return titleForState(enabled ? UIControlState::Normal : UIControlState::Disabled); }

  void setImage(std::shared_ptr<UIImage> image, UIControlState state = UIControlState::Normal) {
    images_[state] = std::move(image);
  }
  std::shared_ptr<UIImage> imageForState(UIControlState state) const;
  std::shared_ptr<UIImage> currentImage() const { return imageForState(UIControlState::Normal); }

  void setTitleColor(UIColor color, UIControlState state = UIControlState::Normal) { titleColors_[state] = color; }
  std::optional<UIColor> titleColorForState(UIControlState state) const;
  UIFont titleFont = UIFont::systemFontOfSize(15);
  // What a screen reader calls the button when its title or icon does not say what it
  // does; empty: the title, else the icon's name.
  std::string accessibilityLabel;

  // The segue this button performs on its screen after its actions run ("" for none).
  std::string triggeredSegue;
  // Sends TouchUpInside, then performs `triggeredSegue` on the nearest screen (asking its
  // shouldPerformSegue), with this button as sender.
  void userTap() override;

 private:
  UIButtonType buttonType_;
  std::map<UIControlState, std::string> titles_;
  std::map<UIControlState, std::shared_ptr<UIImage>> images_;
  std::map<UIControlState, UIColor> titleColors_;
};

}  // namespace uikit
