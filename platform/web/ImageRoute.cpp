/*
 * Serves stored images by content digest. Any path under kImagePrefix reaches the handler, which
 * checks that the rest is a digest, looks it up, and answers with the bytes and fixed security and
 * caching headers, or with 404.
 */
#include "platform/web/ImageRoute.h"

#include <httplib.h>

#include "platform/web/ServedImages.h"

namespace web {

// For example, an upper-case 'A' or a 63-character string is rejected.
bool isImageDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void addImageRoute(HttpRoutes& http, ImageLookup lookup) {
  http.Get(std::string(kImagePrefix) + ".*", [lookup](const httplib::Request& req, httplib::Response& res) {
    const std::string hex = req.path.substr(std::string(kImagePrefix).size());
    // The lookup runs only for a well-formed digest; anything else goes straight to 404.
    auto image = isImageDigest(hex) ? lookup(hex) : std::nullopt;
    if (!image) {
      answerError(res, 404, "not found");
      return;
    }
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"X-Content-Type-Options", "nosniff"},
                                      {"Content-Security-Policy", "default-src 'none'"},
                                      {"Cache-Control", "private, max-age=31536000, immutable"}}) {
      // The old header is erased first, so these values replace any default header of the same
      // name instead of being added beside it.
      res.headers.erase(name);
      res.set_header(name, value);
    }
    res.set_content(reinterpret_cast<const char*>(image->bytes().data()), image->bytes().size(), image->mediaType());
  });
}

}  // namespace web
