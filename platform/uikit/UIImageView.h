#pragma once

#include <memory>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

namespace uikit {

// Shows an image (by name; see UIImage).
class UIImageView : public UIView {
 public:
  UIImageView() = default;
  explicit UIImageView(std::shared_ptr<UIImage> initialImage) : image(std::move(initialImage)) {}
  const char* className() const override { return "UIImageView"; }

  std::shared_ptr<UIImage> image;
};

}  // namespace uikit
