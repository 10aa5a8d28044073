#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIServedDocument.h"
#include "platform/uikit/UIView.h"
#include "platform/web/TreeSerializer.h"

namespace web {

// The route prefixes of served documents: a file to save, and an HTML document for a
// frame. The rest of the path is the document's token.
inline constexpr const char* kDownloadPrefix = "/download/";
inline constexpr const char* kFramePrefix = "/mail-preview/";

// Whether `path` is a served document's route (whatever its token).
bool isServedDocumentPath(const std::string& path);

// The addresses of the documents the page was sent (see uikit::UIServedDocument): each
// view gets a random token the first time it is sent, keeps it while it stays in the tree
// and loses it once a tree without it is sent. Main thread only.
class ServedDocuments {
 public:
  // The address of `view`'s document: its route prefix and token, minted on first use;
  // "" when it serves nothing now or no random token could be had.
  std::string addressOf(const std::shared_ptr<uikit::UIView>& view, const uikit::UIServedDocument& document);
  // Withdraws the tokens of every view not in `index` (the tree just sent).
  void keepOnly(const ViewIndex& index);
  // The view the address `path` names, while it lives and serves a document of the
  // route's kind; nothing for an unknown or withdrawn token.
  std::shared_ptr<uikit::UIView> find(const std::string& path) const;

 private:
  struct Entry {
    std::weak_ptr<uikit::UIView> view;
    uikit::UIServedDocument::Kind kind;
  };
  std::map<std::string, Entry> byToken_;
  std::map<uint64_t, std::string> tokenOf_;
};

}  // namespace web
