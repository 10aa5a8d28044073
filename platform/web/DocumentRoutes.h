#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/web/HttpRoutes.h"
#include "platform/web/Session.h"

namespace httplib {
struct Response;
}  // namespace httplib

namespace web {

// Finds the served document at a request's path (Session::servedDocument, on the main
// queue), or nothing.
using DocumentLookup = std::function<std::optional<Session::Document>(const std::string& path)>;

// The routes of served documents, GET only (the pre-routing check refuses every other
// method, see refuseDocumentMethod), after the request check:
//   GET /download/<token>      the file as an attachment: its media type,
//                              Content-Disposition: attachment; filename="<name>",
//                              X-Content-Type-Options: nosniff, Cache-Control: no-store;
//   GET /mail-preview/<token>  the HTML document for a sandboxed frame of the page:
//                              text/html; charset=utf-8, a Content-Security-Policy that
//                              lets nothing run or load but inline style, and only this
//                              server's page frame it; nosniff; no-store.
// An unknown or withdrawn token, a view no longer on screen or a file that cannot be read
// is answered 404. The body is the document's bytes as they are.
void addDocumentRoutes(HttpRoutes& http, DocumentLookup lookup);

// For a request to a served document's route with another method than GET (HEAD
// included, which the HTTP layer would otherwise answer from the GET route): answers 405
// and returns true.
[[nodiscard]] bool refuseDocumentMethod(const std::string& method, const std::string& path, httplib::Response& res);

// The preview's policy, and a file name made safe for a quoted header parameter
// (quotes, backslashes, controls and non-ASCII bytes become '_'; empty becomes "download").
inline constexpr const char* kFramePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'self'; sandbox";
std::string headerSafeFileName(const std::string& name);

}  // namespace web
