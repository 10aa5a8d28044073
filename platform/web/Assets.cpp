#include "platform/web/Assets.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"

namespace web {
namespace generated {
// Built from platform/web/assets by the build (embed_assets.cmake).
extern const std::string_view kIndexHtml;
extern const std::string_view kAppJs;
extern const std::string_view kAppCss;
}  // namespace generated

namespace {

// Debian's font packages: fonts-roboto for the texts, fonts-material-design-icons-iconfont
// for the kit's icons (drawn from their names through the font's ligatures).
struct FontFile {
  std::string_view name, directory;
};
constexpr FontFile kFonts[] = {
    {"Roboto-Regular.ttf", "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/"},
    {"Roboto-Medium.ttf", "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/"},
    {"Roboto-Bold.ttf", "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/"},
    {"MaterialIcons-Regular.ttf", "/usr/share/fonts/truetype/material-design-icons-iconfont/"},
};

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::optional<Asset> pageAsset(std::string_view path, const std::string& directory) {
  struct Entry {
    std::string_view path, file, type;
    const std::string_view* builtIn;
  };
  static const Entry entries[] = {
      {"/", "index.html", "text/html; charset=utf-8", &generated::kIndexHtml},
      {"/index.html", "index.html", "text/html; charset=utf-8", &generated::kIndexHtml},
      {"/app.js", "app.js", "text/javascript; charset=utf-8", &generated::kAppJs},
      {"/app.css", "app.css", "text/css; charset=utf-8", &generated::kAppCss},
  };
  for (const auto& e : entries) {
    if (e.path != path) continue;
    if (!directory.empty()) {
      auto body = readFile(directory + "/" + std::string(e.file));
      if (!body) return std::nullopt;
      return Asset{std::string(e.type), std::move(*body)};
    }
    return Asset{std::string(e.type), std::string(*e.builtIn)};
  }
  return std::nullopt;
}

std::optional<Asset> fontAsset(std::string_view path) {
  for (const auto& font : kFonts) {
    if (path == "/fonts/" + std::string(font.name)) {
      auto body = readFile(std::string(font.directory) + std::string(font.name));
      if (!body) return std::nullopt;
      return Asset{"font/ttf", std::move(*body)};
    }
  }
  return std::nullopt;
}

std::optional<Asset> imageAsset(std::string_view path) {
  constexpr std::string_view prefix = "/images/";
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string name(path.substr(prefix.size()));
  if (name.empty() || name.size() > 160 || name[0] == '.') return std::nullopt;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  if (name.find("..") != std::string::npos) return std::nullopt;
  // As on the phone, a name without an extension is the PNG of that name.
  if (name.find('.') == std::string::npos) name += ".png";
  const size_t dot = name.rfind('.');
  const std::string ext = name.substr(dot + 1);
  std::string type;
  if (ext == "png") type = "image/png";
  else if (ext == "jpg" || ext == "jpeg") type = "image/jpeg";
  else if (ext == "gif") type = "image/gif";
  else if (ext == "svg") type = "image/svg+xml";
  else return std::nullopt;
  auto file = foundation::Bundle::main().pathForResource(name, "");
  if (!file) return std::nullopt;
  auto body = readFile(*file);
  if (!body) return std::nullopt;
  return Asset{type, std::move(*body)};
}

}  // namespace web
