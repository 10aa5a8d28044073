/*
 * Adapts imageWithData for the image picker by mapping each ImageFailure one to one onto the
 * picker's refusal, which is written only when no image comes back and a refusal pointer is given.
 */
#include "platform/photos/ImagePicking.h"

#include "platform/photos/Photos.h"

namespace photos {

std::shared_ptr<uikit::UIImage> pickedImage(const std::vector<uint8_t>& bytes, uikit::UIImagePickerRefusal* refusal) {
  ImageError error;
  auto image = imageWithData(bytes, &error);
  if (!image && refusal) {
    switch (error.failure) {
      case ImageFailure::TooLarge: *refusal = uikit::UIImagePickerRefusal::TooLarge; break;
      case ImageFailure::UnsupportedFormat: *refusal = uikit::UIImagePickerRefusal::UnsupportedFormat; break;
      case ImageFailure::NotAnImage: *refusal = uikit::UIImagePickerRefusal::NotAnImage; break;
    }
  }
  return image;
}

}  // namespace photos
