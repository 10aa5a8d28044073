#pragma once

#include <memory>

#include "platform/uikit/UIImageView.h"

namespace uikit {

// A view showing one image the user can look at closely: the renderer fits it into the
// view at first; a double click toggles its actual size, at which it pans when larger than
// the view. Zoom and pan are the page's alone: the program only says which image to show.
class ImageScrollView : public UIImageView {
 public:
  const char* className() const override { return "ImageScrollView"; }

  // Shows `image` (nothing for none), fitted again.
  void display(std::shared_ptr<UIImage> shown) { image = std::move(shown); }
};

}  // namespace uikit
