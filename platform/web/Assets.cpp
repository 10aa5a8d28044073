#include "platform/web/Assets.h"

#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <utility>

#include "platform/foundation/Bundle.h"

namespace web {
namespace generated {
// The page's files by name ("app.js"), built from platform/web/assets by the build
// (embed_assets.cmake).
std::span<const std::pair<std::string_view, std::string_view>> pageFiles();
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

std::shared_ptr<const std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream out;
  out << in.rdbuf();
  return std::make_shared<const std::string>(std::move(out).str());
}

// The file at `path` as an asset of `type`, read at its first use and kept for the run:
// the fonts and images of the installation and the bundle do not change while it runs,
// and every answer then shares the one copy. Nothing when it cannot be read (asked again
// next time).
std::optional<Asset> keptFile(const std::string& path, std::string type) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const std::string>> kept;
  std::lock_guard lock(mutex);
  auto& bytes = kept[path];
  if (!bytes) bytes = readFile(path);
  if (!bytes) {
    kept.erase(path);
    return std::nullopt;
  }
  return Asset{std::move(type), *bytes, bytes};
}

}  // namespace

std::optional<Asset> pageAsset(std::string_view path, const std::string& directory) {
  if (path.substr(0, 1) != "/") return std::nullopt;
  const std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
  for (const auto& [file, builtIn] : generated::pageFiles()) {
    if (file != name) continue;
    const std::string_view ext = file.substr(file.rfind('.') + 1);
    const std::string type = ext == "html" ? "text/html; charset=utf-8"
                             : ext == "css" ? "text/css; charset=utf-8"
                                            : "text/javascript; charset=utf-8";
    if (directory.empty()) return Asset{type, builtIn, nullptr};
    auto body = readFile(directory + "/" + std::string(file));
    if (!body) return std::nullopt;
    return Asset{type, *body, body};
  }
  return std::nullopt;
}

std::optional<Asset> fontAsset(std::string_view path) {
  for (const auto& font : kFonts) {
    if (path == "/fonts/" + std::string(font.name)) {
      return keptFile(std::string(font.directory) + std::string(font.name), "font/ttf");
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
  return keptFile(*file, type);
}

}  // namespace web
