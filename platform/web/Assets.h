#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// One file of the page. Its bytes are one copy that every answer sending the file shares:
// the program's own for the files built in, and for a file read from disk the one read of
// it (kept for the rest of the run), so that a client reading slowly costs no copy of it.
struct Asset {
  std::string contentType;
  // The file's bytes, valid while `keeper` is held (nothing keeps the bytes built into the
  // program, which last as long as it).
  std::string_view body;
  std::shared_ptr<const void> keeper;
};

// The page's files by request path: "/" and "/index.html" for the page, "/app.css", and
// "/<name>.js" for each of its script modules (text/javascript), the files of
// platform/web/assets the build embeds. The copies built into the program, or, when
// `directory` is not empty, the files of those names in that folder, read afresh at each
// call (for work on the page without rebuilding). Nothing for any other path.
[[nodiscard]] std::optional<Asset> pageAsset(std::string_view path, const std::string& directory = "");

// A font file by request path: Roboto Regular, Medium and Bold of Debian's fonts-roboto
// ("/fonts/Roboto-Regular.ttf") and the icon font of fonts-material-design-icons-iconfont
// ("/fonts/MaterialIcons-Regular.ttf"); nothing for any other path.
[[nodiscard]] std::optional<Asset> fontAsset(std::string_view path);

// An image of the main bundle by request path ("/images/<name>" with a name of letters,
// digits, '_', '-', '.' and a png/jpg/jpeg/gif/svg extension, or no extension at all,
// which names the PNG of that name: "/images/icon_transfer" is "icon_transfer.png"), or
// nothing.
[[nodiscard]] std::optional<Asset> imageAsset(std::string_view path);

}  // namespace web
