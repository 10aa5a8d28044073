/*
 * Saves a data image's bytes into the current home's Pictures folder: the format is sniffed from
 * the bytes, saveToPictures writes them, and any failure becomes a SavedPhotosAlbumErrorDomain
 * error with code 1. The completion, when set, always runs later on the main queue with the image
 * and that error.
 */
#include "platform/photos/SavedPhotosAlbum.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/photos/Photos.h"

namespace photos {

void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<uikit::UIImage> image, SavedPhotosAlbumCompletion completion) {
  std::optional<foundation::Error> error;
  auto fail = [&](std::string why) { error = foundation::Error{"SavedPhotosAlbumErrorDomain", 1, std::move(why), {}}; };
  const auto& data = image ? image->data() : std::nullopt;
  // The format is read from the bytes themselves: they passed the decoder, so it knows them.
  const auto format = data ? sniffFormat(data->bytes) : std::nullopt;
  if (!format) {
    fail("not a photo's data");
  } else {
    std::string why;
    if (!saveToPictures(foundation::AppHome::current(), data->bytes, *format, &why)) fail(why);
  }
  if (!completion) return;
  dispatch::Queue::main()->async([completion = std::move(completion), image = std::move(image), error = std::move(error)] {
    completion(image, error);
  });
}

}  // namespace photos
