/*
 * Content-addresses data images. addressOf hashes an image's bytes (once per object, cached in
 * digests_) and notes it for the tree being written. treeSent turns those notes into the set find
 * answers from.
 */
#include "platform/web/ServedImages.h"

#include <span>

#include "platform/foundation/Hex.h"
#include "platform/security/Digest.h"

namespace web {

std::string ServedImages::digestOf(const std::shared_ptr<uikit::UIImage>& image) {
  // The weak pointer must match too, since a freed image's address can be reused by a new object.
  if (auto it = digests_.find(image.get()); it != digests_.end() && it->second.first.lock() == image) {
    return it->second.second;
  }
  const auto& bytes = image->data()->bytes;
  auto digest = security::sha256(std::span<const uint8_t>(bytes.data(), bytes.size()));
  if (!digest) return "";
  std::string hex = foundation::hexEncode(*digest, foundation::HexCase::Lower);
  digests_[image.get()] = {image, hex};
  return hex;
}

std::string ServedImages::addressOf(const std::shared_ptr<uikit::UIImage>& image) {
  if (!image || !image->data()) return "";
  std::string hex = digestOf(image);
  if (hex.empty()) return "";
  // For duplicate bytes the first image noted under that digest is kept.
  noted_.emplace(hex, image);
  return kImagePrefix + hex;
}

void ServedImages::treeSent() {
  served_ = std::move(noted_);
  // Empties the moved-from map, so the next tree starts empty.
  noted_.clear();
  for (auto it = digests_.begin(); it != digests_.end();) {
    // Drops digests of images no longer alive.
    it = it->second.first.expired() ? digests_.erase(it) : std::next(it);
  }
}

std::shared_ptr<uikit::UIImage> ServedImages::find(const std::string& hex) const {
  auto it = served_.find(hex);
  return it == served_.end() ? nullptr : it->second;
}

}  // namespace web
