#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/uikit/UIServedDocument.h"
#include "platform/uikit/UIView.h"

namespace uikit {

// A link that saves one file of the app's own (its path is set by the app, never taken
// from the page): the renderer serves the file as an attachment while the link is on
// screen, read as it is at that moment: without following a link in its place, without
// waiting (a FIFO there), and only when it holds at most kMaximumBytes; otherwise nothing is
// served.
class UIDownloadLink : public UIView, public UIServedDocument {
 public:
  // The most a file offered may hold: far more than a report of the program's makes.
  static constexpr uint64_t kMaximumBytes = uint64_t{64} << 20;

  using UIView::UIView;
  const char* className() const override { return "UIDownloadLink"; }

  // The link's text.
  std::string title;
  // The file offered, its name as saved and its media type.
  std::filesystem::path file;
  std::string contentType = "application/octet-stream";
  // The name the browser saves it under: the file's own name.
  std::string fileName() const { return file.filename().string(); }

  Kind servedKind() const override { return file.empty() ? Kind::None : Kind::Download; }
  std::optional<std::string> servedContent() const override;
  std::string servedTitle() const override { return title; }
  std::string servedFileName() const override { return fileName(); }
  std::string servedContentType() const override { return contentType; }
};

}  // namespace uikit
