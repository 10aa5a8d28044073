#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/web/Assets.h"

namespace web {
namespace {

// The image names the program's sources name: string literals of an image file name, or
// of a bare resource name in the images' naming ("icon_transfer").
std::set<std::string> imageNamesInSources(const std::filesystem::path& root) {
  std::set<std::string> names;
  auto isNameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
  };
  for (const char* dir : {"app", "model", "screens", "platform/material"}) {
    if (!std::filesystem::exists(root / dir)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (size_t open = s.find('"'); open != std::string::npos; open = s.find('"', open + 1)) {
        size_t end = open + 1;
        while (end < s.size() && isNameChar(s[end])) ++end;
        if (end >= s.size() || s[end] != '"' || end == open + 1) continue;
        const std::string literal = s.substr(open + 1, end - open - 1);
        open = end;
        const auto dot = literal.rfind('.');
        const std::string suffix = dot == std::string::npos ? "" : literal.substr(dot);
        const bool file = suffix == ".png" || suffix == ".jpg" || suffix == ".jpeg" || suffix == ".gif";
        const bool bare = suffix.empty() && (literal.rfind("icon_", 0) == 0 || literal.rfind("button_", 0) == 0);
        if (file || bare) names.insert(literal);
      }
    }
  }
  return names;
}

TEST(Assets, EveryImageTheScreensNameIsServed) {
  const auto root = std::filesystem::path(foundation::Bundle::main().resourcePath()).parent_path();
  const auto names = imageNamesInSources(root);
  ASSERT_TRUE(names.count("icon_validationerror.png")) << "the scan found none of the known names";
  ASSERT_TRUE(names.count("button_delete.png"));
  for (const auto& name : names) {
    auto asset = imageAsset("/images/" + name);
    ASSERT_TRUE(asset.has_value()) << name << " cannot be served: add resources/" << name;
    EXPECT_EQ(asset->contentType, name.find('.') == std::string::npos || name.ends_with(".png") ? "image/png" : asset->contentType);
    EXPECT_EQ(asset->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  }
}

TEST(Assets, ImagesFontsAndThePageByPath) {
  struct Case {
    const char* path;
    bool served;
  };
  const Case images[] = {
      {"/images/favicon.png", true},         {"/images/icon_transfer", true},  // no extension: the PNG
      {"/images/button_delete.png", true},    {"/images/missing.png", false},
      {"/images/../Info.plist", false},       {"/images/Info.plist", false},
      {"/images/.hidden.png", false},         {"/images/", false},
  };
  for (const auto& c : images) EXPECT_EQ(imageAsset(c.path).has_value(), c.served) << c.path;
  const Case fonts[] = {{"/fonts/MaterialIcons-Regular.ttf", true}, {"/fonts/Roboto-Regular.ttf", true},
                        {"/fonts/Other.ttf", false}};
  for (const auto& c : fonts) EXPECT_EQ(fontAsset(c.path).has_value(), c.served) << c.path;
  auto index = pageAsset("/");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->body.find("/images/favicon.png"), std::string::npos);
}

// Every answer that sends a file shares one copy of its bytes, however many are under way:
// each ask for a file gives the same bytes, kept for them (a built-in file needs no keeper).
TEST(Assets, EachFileIsOneCopySharedByEveryAsk) {
  for (const char* path : {"/fonts/MaterialIcons-Regular.ttf", "/images/favicon.png", "/app.js"}) {
    auto ask = [&] { return path[1] == 'f' ? fontAsset(path) : path[1] == 'i' ? imageAsset(path) : pageAsset(path); };
    auto first = ask(), second = ask();
    ASSERT_TRUE(first && second) << path;
    EXPECT_FALSE(first->body.empty()) << path;
    EXPECT_EQ(first->body.data(), second->body.data()) << path << " was copied for an ask";
    EXPECT_EQ(first->keeper, second->keeper) << path;
  }
  const auto font = fontAsset("/fonts/MaterialIcons-Regular.ttf");
  EXPECT_GT(font->body.size(), 300u * 1024);
  EXPECT_TRUE(font->keeper);
  EXPECT_FALSE(pageAsset("/app.js")->keeper);
}

// The page's scripts are ES modules, each fetched by its own path: every file of the
// assets folder is served under its name with its type (as built in and from the folder),
// every module a script imports is one of them, and nothing else is served.
TEST(Assets, EveryFileOfThePageAndEveryModuleItImportsIsServed) {
  const auto root = std::filesystem::path(foundation::Bundle::main().resourcePath()).parent_path();
  const auto folder = root / "platform/web/assets";
  const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                    {".js", "text/javascript; charset=utf-8"},
                                                    {".css", "text/css; charset=utf-8"}};
  std::set<std::string> served, imported;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto type = types.find(entry.path().extension().string());
    if (type == types.end()) continue;
    const std::string path = "/" + entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& directory : {std::string(), folder.string()}) {
      auto asset = pageAsset(path, directory);
      ASSERT_TRUE(asset.has_value()) << path << " from " << (directory.empty() ? "the program" : directory);
      EXPECT_EQ(asset->contentType, type->second) << path;
      EXPECT_EQ(asset->body, text.str()) << path << " is not the file as it is now";
    }
    served.insert(path);
    // Module specifiers: './name.js' (the scripts name no other relative path).
    const std::string body = text.str();
    for (size_t at = body.find("'./"); at != std::string::npos; at = body.find("'./", at + 1)) {
      const size_t end = body.find('\'', at + 1);
      const std::string specifier = body.substr(at + 2, end - at - 2);
      if (specifier.ends_with(".js")) imported.insert(specifier);
    }
  }
  for (const char* module : {"/app.js", "/transport.js", "/draw.js"}) EXPECT_TRUE(served.count(module)) << module;
  for (const auto& module : imported) EXPECT_TRUE(served.count(module)) << module << " is imported but not served";
  for (const char* path : {"/missing.js", "/package.json", "/assets/app.js", "/app", "app.js", ""}) {
    EXPECT_FALSE(pageAsset(path).has_value()) << path;
    EXPECT_FALSE(pageAsset(path, folder.string()).has_value()) << path;
  }
}

}  // namespace
}  // namespace web
