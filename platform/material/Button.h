#pragma once

#include <memory>
#include <string>

#include "platform/material/Presets.h"
#include "platform/uikit/UIButton.h"

namespace material {

// The kit's buttons: a UIButton with the kit's look (pulse, title colour, depth). Taps and
// target-actions are UIButton's.
class Button : public uikit::UIButton {
 public:
  Button() : uikit::UIButton(uikit::UIButtonType::Custom) {}
  Button(std::shared_ptr<uikit::UIImage> image, std::optional<uikit::UIColor> tint = std::nullopt) : Button() {
    setImage(std::move(image));
    tintColor = tint;
  }
  Button(std::string title, std::optional<uikit::UIColor> titleColor = std::nullopt) : Button() {
    setTitle(std::move(title));
    if (titleColor) setTitleColor(*titleColor);
  }
  const char* className() const override { return "Button"; }

  // Visual only.
  std::optional<uikit::UIColor> pulseColor;
  PulseAnimation pulseAnimation = PulseAnimation::pointWithBacking;
  DepthPreset depthPreset = DepthPreset::none;
  std::optional<uikit::UIColor> titleColor() const { return titleColorForState(uikit::UIControlState::Normal); }
};

// A text button without background.
class FlatButton : public Button {
 public:
  using Button::Button;
  const char* className() const override { return "FlatButton"; }
};

// A button showing an icon.
class IconButton : public Button {
 public:
  using Button::Button;
  const char* className() const override { return "IconButton"; }
};

// The round floating action button.
class FABButton : public Button {
 public:
  FABButton() { depthPreset = DepthPreset::depth1; }
  FABButton(std::shared_ptr<uikit::UIImage> image, std::optional<uikit::UIColor> tint = std::nullopt)
      : Button(std::move(image), tint) {
    depthPreset = DepthPreset::depth1;
  }
  const char* className() const override { return "FABButton"; }
};

}  // namespace material
