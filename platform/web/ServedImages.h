#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIImage.h"

namespace web {

// The route of the photos the page shows; the rest of the path is the SHA-256 of the
// image's bytes in lower-case hex.
inline constexpr const char* kImagePrefix = "/api/image/";

// The photos (data images) of the tree last sent, by content address: the page loads
// each from kImagePrefix + the hex SHA-256 of its bytes, and only while it is in the tree
// last sent. A photo's digest is computed once per image object. Main thread only.
class ServedImages {
 public:
  // The address of `image`'s bytes, noted for the tree being written; "" for a named
  // image (or when no digest could be made).
  std::string addressOf(const std::shared_ptr<uikit::UIImage>& image);
  // Ends a tree: the images noted since the last call become the ones served.
  void treeSent();
  // The image whose address ends in `hex`, while it is in the tree last sent.
  std::shared_ptr<uikit::UIImage> find(const std::string& hex) const;

 private:
  std::string digestOf(const std::shared_ptr<uikit::UIImage>& image);

  std::map<std::string, std::shared_ptr<uikit::UIImage>> served_;
  std::map<std::string, std::shared_ptr<uikit::UIImage>> noted_;
  // Digests already made, by image object (weak: an image let go drops out at the next tree).
  std::map<const uikit::UIImage*, std::pair<std::weak_ptr<uikit::UIImage>, std::string>> digests_;
};

}  // namespace web
