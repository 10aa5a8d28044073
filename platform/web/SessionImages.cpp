/*
 * Finds photos of the tree last sent by their hash, and passes the page's pointer kind on to the
 * driver.
 */
#include "platform/web/Session.h"

namespace web {

std::optional<Session::Image> Session::servedImage(const std::string& hex) const {
  auto image = images_.find(hex);
  // An image without data has no bytes to serve.
  if (!image || !image->data()) return std::nullopt;
  return Image{std::move(image)};
}

void Session::notePointer(const std::string& reported) {
  if (reported == "coarse") {
    driver_.setPointerKind(uikit::UIPointerKind::Coarse);
  } else if (reported == "fine") {
    driver_.setPointerKind(uikit::UIPointerKind::Fine);
  }
}

}  // namespace web
