/*
 * Finds a served document by its path and reads it now, refusing one whose view is no longer drawn
 * in the window.
 */
#include "platform/uikit/VisibleTree.h"
#include "platform/web/Session.h"

namespace web {

std::optional<Session::Document> Session::servedDocument(const std::string& path) {
  auto view = served_.find(path);
  if (!view || uikit::reachability(*view, *driver_.window()) == uikit::Reachability::NotVisible) return std::nullopt;
  const auto& served = dynamic_cast<const uikit::UIServedDocument&>(*view);
  auto content = served.servedContent();
  // A document still shown can fail to read; that too is nothing.
  if (!content) return std::nullopt;
  return Document{served.servedKind(), std::move(*content), served.servedFileName(), served.servedContentType()};
}

}  // namespace web
