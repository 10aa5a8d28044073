/*
 * Registers the GET routes that serve documents and the check that refuses other methods on their
 * paths. Each route looks the request path up through the DocumentLookup, answers 404 when nothing
 * is found or the document's kind does not match the route, replaces the server's default headers,
 * and moves the bytes into the body.
 */
#include "platform/web/DocumentRoutes.h"

#include <httplib.h>

namespace web {
namespace {

void notFound(httplib::Response& res) { answerError(res, 404, "not found"); }

// Replaces a default header rather than adding a second one.
void replaceHeader(httplib::Response& res, const char* name, const std::string& value) {
  // set_header adds a header rather than replacing one, so without this erase a default header
  // would go out twice.
  res.headers.erase(name);
  res.set_header(name, value);
}

}  // namespace

std::string headerSafeFileName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    // For example, the name a"b becomes a_b. A name made only of a quote becomes "_", not
    // "download", because only an empty input gives an empty output.
    const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    out += plain ? static_cast<char>(c) : '_';
  }
  return out.empty() ? "download" : out;
}

bool refuseDocumentMethod(const std::string& method, const std::string& path, httplib::Response& res) {
  // Returns false for GET or for another path, so routing goes on. For example, HEAD /download/ab
  // gets 405 with Allow: GET.
  if (method == "GET" || !isServedDocumentPath(path)) return false;
  res.set_header("Allow", "GET");
  answerError(res, 405, "method not allowed");
  return true;
}

void addDocumentRoutes(HttpRoutes& http, DocumentLookup lookup) {
  // Only lowercase hex tokens match these routes.
  const std::string download = std::string(kDownloadPrefix) + "[0-9a-f]+";
  const std::string frame = std::string(kFramePrefix) + "[0-9a-f]+";
  http.Get(download, [lookup](const httplib::Request& req, httplib::Response& res) {
    auto document = lookup(req.path);
    // A frame's token asked for under /download/ is answered 404, so an HTML preview is never sent
    // as an attachment.
    if (!document || document->kind != uikit::UIServedDocument::Kind::Download) return notFound(res);
    replaceHeader(res, "Content-Disposition", "attachment; filename=\"" + headerSafeFileName(document->fileName) + "\"");
    replaceHeader(res, "X-Content-Type-Options", "nosniff");
    replaceHeader(res, "Cache-Control", "no-store");
    // The looked-up document is a local optional, so its content can be moved out.
    res.set_content(std::move(document->content), document->contentType);
  });
  http.Get(frame, [lookup](const httplib::Request& req, httplib::Response& res) {
    auto document = lookup(req.path);
    if (!document || document->kind != uikit::UIServedDocument::Kind::Frame) return notFound(res);
    replaceHeader(res, "Content-Security-Policy", kFramePolicy);
    // The policy's frame-ancestors decides who may frame it; the server's default DENY
    // would keep the page's own frame empty.
    replaceHeader(res, "X-Frame-Options", "SAMEORIGIN");
    replaceHeader(res, "X-Content-Type-Options", "nosniff");
    replaceHeader(res, "Cache-Control", "no-store");
    res.set_content(std::move(document->content), "text/html; charset=utf-8");
  });
}

}  // namespace web
