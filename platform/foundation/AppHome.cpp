#include "platform/foundation/AppHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/base/ResourceLimits.h"
#include "platform/foundation/FileManager.h"

namespace foundation {

namespace {

namespace fs = std::filesystem;

std::mutex gCurrentMutex;
// Bumped after the current home is set, under gCurrentMutex: a reader that loads it before
// calling current() never pairs a new value with the old home.
std::atomic<uint64_t> gGeneration{0};
std::optional<AppHome>& currentHome() {
  static std::optional<AppHome> home;
  return home;
}

fs::path absoluteOrSame(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal();
}

// Creates `path` inside `root`: the root's parents as ordinary folders (~/.local/share),
// the root and everything below it for the owner alone. When the parents cannot be made,
// making `path` fails the same way and the failure is reported for `path`.
bool makePrivate(const fs::path& root, const fs::path& path, Error* error) {
  Error parentError;
  const bool parentsMade = FileManager::createDirectoryAtPath(root.parent_path(), &parentError);
  return FileManager::createDirectoryAtPath(path, error, 0700) && parentsMade;
}

}  // namespace

AppHome::AppHome(const fs::path& root) : root_(absoluteOrSame(root)) {}

AppHome AppHome::current() {
  std::lock_guard lock(gCurrentMutex);
  auto& home = currentHome();
  if (!home) {
    home.emplace(defaultRoot());
    gGeneration.fetch_add(1, std::memory_order_release);
  }
  return *home;
}

void AppHome::setCurrent(const fs::path& root) {
  AppHome home(root);
  std::lock_guard lock(gCurrentMutex);
  currentHome() = std::move(home);
  gGeneration.fetch_add(1, std::memory_order_release);
}

uint64_t AppHome::generation() { return gGeneration.load(std::memory_order_acquire); }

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
  if (!makePrivate(root_, path, error)) return std::nullopt;
  return path;
}

bool AppHome::createRoot(Error* error) const { return makePrivate(root_, root_, error); }

bool AppHome::wasReadableByOthers(const fs::path& item) const {
  const fs::path relative = item.lexically_relative(root_);
  if (relative.empty() || *relative.begin() == "..") return false;
  // Searchable or readable by someone other than the owner. The root may be the user's
  // link to the home: the folder it leads to counts.
  auto opensTo = [this](const fs::path& path, mode_t bits) {
    struct stat info;
    const int found = path == root_ ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    return found == 0 && (info.st_mode & bits) != 0;
  };
  fs::path folder = root_;
  for (const auto& part : relative.parent_path()) {
    if (!opensTo(folder, S_IXGRP | S_IXOTH)) return false;
    folder /= part;
  }
  return opensTo(folder, S_IXGRP | S_IXOTH) && opensTo(item, S_IRGRP | S_IROTH);
}

std::optional<AppHome::Narrowing> AppHome::secure(const std::vector<fs::path>& places, Error* error) const {
  if (!createRoot(error)) return std::nullopt;
  Narrowing result;
  const fs::path preferences = pathFor(Directory::Preferences);
  // Narrows `path` (its facts `info`); whether it is a folder to enter.
  auto narrow = [&](const fs::path& path, const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return false;
    if (S_ISDIR(info.st_mode) && path.parent_path() == preferences && path.extension() == ".plist") {
      result.leftAsFound.push_back(path);
      return false;
    }
    if ((info.st_mode & 0077) != 0) {
      // A folder becomes its owner's to list as well: one the owner can only search (0333
      // made 0300) would hide what another account put in it while it was open, a link
      // included, from the examination that follows, not from the program's writes.
      const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : info.st_mode & 0700;
      if (::chmod(path.c_str(), mode) == 0) {
        result.narrowed.push_back(path);
      } else {
        result.failed.push_back(path);
      }
    }
    return S_ISDIR(info.st_mode);
  };
  // The root may be the user's link to the home: the folder it leads to is narrowed.
  struct stat info;
  if (::stat(root_.c_str(), &info) == 0) narrow(root_, info);
  for (const auto& place : places) {
    if (::lstat(place.c_str(), &info) != 0 || !narrow(place, info)) continue;
    std::error_code ec;
    fs::recursive_directory_iterator it(place, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Narrowed before the iterator opens it, so a folder its owner could not list is entered.
      if (::lstat(it->path().c_str(), &info) != 0 || !narrow(it->path(), info)) it.disable_recursion_pending();
    }
    if (ec) {
      result.failed.push_back(place);
      noteDescriptorShortage(place.string() + " cannot be listed", ec.value());
    }
  }
  return result;
}

}  // namespace foundation
