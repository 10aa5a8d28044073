/*
 * Descends from the home root to the preferences folder one component at a time with openat and
 * O_NOFOLLOW. It then unlinks each listed atomic-write temporary of a .plist that is still a
 * regular file.
 */
#include "platform/foundation/PreferencesLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"

namespace foundation {

void removePreferencesLeftovers(const AppHome& home) {
  namespace fs = std::filesystem;
  int folder = ::open(home.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const auto& part : home.pathFor(AppHome::Directory::Preferences).lexically_relative(home.root())) {
    // Checked before each step, so a failed open of the root or of any step ends the walk.
    if (folder < 0) return;
    const int inner = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    folder = inner;
  }
  // On success the listing owns the descriptor and closedir closes it; only a failed fdopendir
  // leaves it to be closed here.
  DIR* listing = folder < 0 ? nullptr : ::fdopendir(folder);
  if (!listing) {
    if (folder >= 0) ::close(folder);
    return;
  }
  // Listed whole first: what is removed while a folder is read may change what is read.
  std::vector<std::string> leftovers;
  while (const struct dirent* entry = ::readdir(listing)) {
    const auto file = FileManager::fileOfAtomicWriteTemporary(entry->d_name);
    if (file && fs::path(*file).extension() == ".plist") leftovers.emplace_back(entry->d_name);
  }
  for (const auto& name : leftovers) {
    struct stat facts {};
    // Rechecked without following links, so a link or folder bearing a temporary's name stays.
    if (::fstatat(::dirfd(listing), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(facts.st_mode)) {
      ::unlinkat(::dirfd(listing), name.c_str(), 0);
    }
  }
  ::closedir(listing);
}

}  // namespace foundation
