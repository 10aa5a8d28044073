/*
 * Gives each view's served document a random token under its route prefix and maps incoming paths
 * back to that view. Two maps are kept in step: byToken_ (token to weak view and kind) and
 * tokenOf_ (view id to token), and every removal erases from both. addressOf mints or reuses a
 * token, keepOnly drops those of views missing from the sent tree, and find checks prefix, token,
 * kind and that the view still lives.
 */
#include "platform/web/ServedDocuments.h"

#include "platform/web/RandomToken.h"

namespace web {
namespace {

const char* prefixOf(uikit::UIServedDocument::Kind kind) {
  return kind == uikit::UIServedDocument::Kind::Download ? kDownloadPrefix : kFramePrefix;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool isServedDocumentPath(const std::string& path) {
  return startsWith(path, kDownloadPrefix) || startsWith(path, kFramePrefix);
}

std::string ServedDocuments::addressOf(const std::shared_ptr<uikit::UIView>& view,
                                       const uikit::UIServedDocument& document) {
  const auto kind = document.servedKind();
  auto known = tokenOf_.find(view->viewId());
  if (known != tokenOf_.end()) {
    auto entry = byToken_.find(known->second);
    // A token is reused only while its kind matches, so one view never has a download and a frame
    // address at once.
    if (entry != byToken_.end() && entry->second.kind == kind) return prefixOf(kind) + known->second;
    // Its kind changed (an HTML body became plain text): the old address goes.
    byToken_.erase(known->second);
    tokenOf_.erase(known);
  }
  // Reached after any old token was erased, so a view that now serves nothing keeps no address.
  if (kind == uikit::UIServedDocument::Kind::None) return "";
  std::string token = randomToken();
  // An empty token from randomToken would make one shared address, so nothing is registered then.
  if (token.empty()) return "";
  byToken_[token] = Entry{view, kind};
  tokenOf_[view->viewId()] = token;
  return prefixOf(kind) + token;
}

void ServedDocuments::keepOnly(const ViewIndex& index) {
  for (auto it = tokenOf_.begin(); it != tokenOf_.end();) {
    if (index.count(it->first)) {
      ++it;
      continue;
    }
    byToken_.erase(it->second);
    it = tokenOf_.erase(it);
  }
}

std::shared_ptr<uikit::UIView> ServedDocuments::find(const std::string& path) const {
  const auto kind = startsWith(path, kDownloadPrefix) ? uikit::UIServedDocument::Kind::Download
                    : startsWith(path, kFramePrefix)  ? uikit::UIServedDocument::Kind::Frame
                                                      : uikit::UIServedDocument::Kind::None;
  if (kind == uikit::UIServedDocument::Kind::None) return nullptr;
  // The token is the rest after the prefix: "/download/abc" gives "abc".
  const std::string token = path.substr(std::string(prefixOf(kind)).size());
  auto entry = byToken_.find(token);
  if (entry == byToken_.end() || entry->second.kind != kind) return nullptr;
  // The view may have died or changed kind since its token was minted; a dead view locks to null
  // and the cast fails.
  auto view = entry->second.view.lock();
  auto* document = dynamic_cast<uikit::UIServedDocument*>(view.get());
  if (!document || document->servedKind() != kind) return nullptr;
  return view;
}

}  // namespace web
