#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

namespace uikit {

// Shows an image (named, or a photo's data; see UIImage).
class UIImageView : public UIView {
 public:
  UIImageView() = default;
  explicit UIImageView(std::shared_ptr<UIImage> initialImage) : image(std::move(initialImage)) {}
  const char* className() const override { return "UIImageView"; }

  std::shared_ptr<UIImage> image;
  // What the image shows, for screen readers ("" for a decorative image).
  std::string accessibilityLabel;
};

}  // namespace uikit
