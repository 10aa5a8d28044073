#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/web/HttpRoutes.h"
#include "platform/web/Session.h"


namespace web {

// Finds the photo of the tree last sent with the given hex SHA-256 (Session::servedImage,
// on the main queue), or nothing.
using ImageLookup = std::function<std::optional<Session::Image>(const std::string& hex)>;

// GET /api/image/<sha-256 hex>, after the request check: the photo's bytes as they are,
// with its media type, X-Content-Type-Options: nosniff and a Content-Security-Policy of
// default-src 'none'. The address names the content, so the browser may keep it. Any other
// path under the route (not 64 lower-case hex digits), an unknown digest or a photo no
// longer in the tree is answered 404.
void addImageRoute(HttpRoutes& http, ImageLookup lookup);

// Whether `text` is a digest as the route takes it: 64 lower-case hex digits.
bool isImageDigest(const std::string& text);

}  // namespace web
