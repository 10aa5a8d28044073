#pragma once

#include <optional>
#include <string>

namespace uikit {

// A view whose document the renderer serves at an address of its own while the view is
// on screen: a file the user may save, or an HTML document shown in a sandboxed frame.
// The renderer mints the address when it first sends the view to the page and withdraws
// it once the view is no longer drawn; the document is read at each request, never from a
// path the request names.
class UIServedDocument {
 public:
  enum class Kind {
    None,      // nothing to serve now: the view is drawn as its class would be
    Download,  // a file offered for saving
    Frame,     // an HTML document shown in a frame
  };
  virtual ~UIServedDocument() = default;

  virtual Kind servedKind() const = 0;
  // The document's bytes now, or nothing when it cannot be read (a file gone missing).
  virtual std::optional<std::string> servedContent() const = 0;
  // What the page shows for it: a download link's text, a frame's accessible title.
  virtual std::string servedTitle() const = 0;
  // A download's file name (as the browser should save it) and media type.
  virtual std::string servedFileName() const { return ""; }
  virtual std::string servedContentType() const { return "application/octet-stream"; }
};

}  // namespace uikit
