#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/uikit/UIImage.h"

namespace photos {

// Called once the album write has ended: the image written, and the error when it failed.
using SavedPhotosAlbumCompletion =
    std::function<void(std::shared_ptr<uikit::UIImage> image, std::optional<foundation::Error> error)>;

// The saved-photos album (the camera roll): copies the bytes of a data image, unchanged,
// into "Pictures/" of the current app home (see saveToPictures), then calls `completion`
// on the main queue, also on failure (a named image, bytes of no format taken, a folder
// that cannot be made or written). Main thread only.
void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<uikit::UIImage> image, SavedPhotosAlbumCompletion completion);

}  // namespace photos
