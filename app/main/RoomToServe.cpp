#include "app/main/RoomToServe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/base/ResourceLimits.h"

namespace tallify {
namespace {

// How many of `databases` the process does not hold open: those not made yet, and those
// made that none of its descriptors (/proc/self/fd) is; all of them when its descriptors
// cannot be listed (no descriptor for the listing, no /proc).
size_t databasesNotOpen(const std::vector<std::filesystem::path>& databases) {
  std::set<std::pair<dev_t, ino_t>> made;
  for (const auto& file : databases) {
    struct stat facts {};
    if (::stat(file.c_str(), &facts) == 0) made.emplace(facts.st_dev, facts.st_ino);
  }
  const size_t notMade = databases.size() - made.size();
  if (made.empty()) return notMade;
  DIR* listing = ::opendir("/proc/self/fd");
  if (!listing) return databases.size();
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat facts {};
    if (::fstat(static_cast<int>(fd), &facts) == 0) made.erase({facts.st_dev, facts.st_ino});
  }
  ::closedir(listing);
  return notMade + made.size();
}

// Takes `count` descriptors and gives them back: 0 when all could be had, else the error
// of the first that could not.
int tryDescriptors(int count) {
  std::vector<int> taken;
  int refused = 0;
  while (static_cast<int>(taken.size()) < count) {
    // The standard descriptors are open for the whole run (opened on /dev/null when the
    // launcher closed one).
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      refused = errno;
      break;
    }
    taken.push_back(fd);
  }
  for (int fd : taken) ::close(fd);
  return refused;
}

}  // namespace

std::optional<std::string> lackOfRoomToServe(const std::vector<std::filesystem::path>& databases) {
  if (auto shortage = foundation::descriptorShortage()) return shortage;
  const int needed =
      kServingDescriptors + kDatabaseDescriptors * static_cast<int>(databasesNotOpen(databases));
  const int refused = tryDescriptors(needed);
  if (refused != EMFILE && refused != ENFILE) return std::nullopt;
  return "cannot answer the page, which needs " + std::to_string(needed) +
         " descriptors beside those the start opened: " + foundation::failureReason(refused);
}

}  // namespace tallify
