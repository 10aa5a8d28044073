#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImagePickerController.h"

namespace photos {

// The image picker's decoder (uikit::UIImagePickerController::ImageDecoder): imageWithData,
// with a refusal told as the picker names it to the user.
[[nodiscard]] std::shared_ptr<uikit::UIImage> pickedImage(const std::vector<uint8_t>& bytes,
                                                          uikit::UIImagePickerRefusal* refusal);

}  // namespace photos
