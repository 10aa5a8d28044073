#pragma once

#include <memory>

#include "platform/uikit/UIImage.h"

namespace tallify {

class PhotoViewController;

// What the photo screen tells the expense editor. Nothing reaches the store until the
// editor's own Save.
class PhotoViewControllerDelegate {
 public:
  virtual ~PhotoViewControllerDelegate() = default;
  // The user saved: `photo` is the expense's photo from now on; none when it was removed.
  virtual void photoViewControllerDidSave(PhotoViewController& controller, std::shared_ptr<uikit::UIImage> photo) = 0;
  // The user left without taking the change.
  virtual void photoViewControllerDidCancel(PhotoViewController& controller) = 0;
};

}  // namespace tallify
