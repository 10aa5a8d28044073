#include "platform/foundation/AppHome.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/foundation/FileManager.h"

namespace foundation {

namespace {

namespace fs = std::filesystem;

std::mutex gCurrentMutex;
std::optional<AppHome>& currentHome() {
  static std::optional<AppHome> home;
  return home;
}

fs::path absoluteOrSame(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal();
}

}  // namespace

AppHome::AppHome(const fs::path& root) : root_(absoluteOrSame(root)) {}

AppHome AppHome::current() {
  std::lock_guard lock(gCurrentMutex);
  auto& home = currentHome();
  if (!home) home.emplace(defaultRoot());
  return *home;
}

void AppHome::setCurrent(const fs::path& root) {
  AppHome home(root);
  std::lock_guard lock(gCurrentMutex);
  currentHome() = std::move(home);
}

fs::path AppHome::defaultRoot() {
  if (const char* explicitHome = FileManager::nonEmptyEnvironmentValue("TALLIFY_HOME")) return explicitHome;
  if (const char* dataHome = FileManager::nonEmptyEnvironmentValue("XDG_DATA_HOME")) {
    fs::path path(dataHome);
    // Relative values are invalid by the XDG rules and are ignored.
    if (path.is_absolute()) return path / "tallify";
  }
  return FileManager::homeDirectoryForCurrentUser() / ".local" / "share" / "tallify";
}

fs::path AppHome::pathFor(Directory directory) const {
  switch (directory) {
    case Directory::Documents: return root_ / "Documents";
    case Directory::Library: return root_ / "Library";
    case Directory::ApplicationSupport: return root_ / "Library" / "Application Support";
    case Directory::Preferences: return root_ / "Library" / "Preferences";
    case Directory::Caches: return root_ / "Library" / "Caches";
    case Directory::Temporary: return root_ / "tmp";
  }
  return root_;
}

std::optional<fs::path> AppHome::directory(Directory which, Error* error) const {
  fs::path path = pathFor(which);
  if (!FileManager::createDirectoryAtPath(path, error)) return std::nullopt;
  return path;
}

}  // namespace foundation
