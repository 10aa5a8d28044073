/*
 * Finds entries in the program's home tree that could let another account change or redirect the
 * program's writes: symbolic links, items owned by other users, items that are neither regular
 * files nor folders, folders that cannot be listed, folders nested too deep, over-long paths and a
 * lack of file descriptors. firstStrangeHomeEntry checks the root and each place in the rules.
 * firstStrangeInside then walks each place's folders depth first in name order, applies
 * strangeHomeEntry to every child and stops at the first finding. message() turns a finding's kind
 * and recorded facts into instructions for the user.
 */
#include "platform/foundation/HomeEntries.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/base/ResourceLimits.h"
#include "platform/foundation/FileTypeName.h"

namespace foundation {

namespace {

namespace fs = std::filesystem;

bool listed(const std::vector<fs::path>& paths, const fs::path& path) {
  // Paths are compared lexically, element by element, not resolved on disk, so the rule lists must
  // spell paths the way they are built here.
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// "the account NAME (user ID N)", or "the user ID N" when the system knows no name.
std::string accountOf(uid_t owner) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // When the lookup fails or the entry does not fit the 1024-byte buffer, only the numeric ID is
  // named.
  char buffer[1024];
  const std::string id = "user ID " + std::to_string(owner);
  if (::getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) {
    return "the account " + std::string(found->pw_name) + " (" + id + ")";
  }
  return "the " + id;
}

// The first strange entry inside the folder `folder` (whose facts are `facts`), `depth`
// folders deep in its place, depth first in name order.
std::optional<StrangeHomeEntry> firstStrangeInside(const fs::path& folder, const struct stat& facts, int depth,
                                                   const HomeEntryRules& rules, UnlistedFolders unlisted) {
  // Findings made here name the folder being listed, with its facts, not any child.
  const auto found = [&](StrangeHomeEntry::Kind kind) { return StrangeHomeEntry::made(folder, kind, facts); };
  const auto refused = [&]() -> std::optional<StrangeHomeEntry> {
    // With PassOver, a folder that cannot be listed is not reported, and whatever children were
    // gathered are still examined.
    if (unlisted == UnlistedFolders::PassOver) return std::nullopt;
    return found(StrangeHomeEntry::Kind::Unlisted);
  };
  // The check happens before listing, so a place is at depth 0 and a folder below
  // kDeepestHomeFolder is reported without being opened.
  if (depth > kDeepestHomeFolder) return found(StrangeHomeEntry::Kind::TooDeep);
  std::error_code failed;
  std::vector<fs::path> children;
  // Listing stops at the first error, and the children gathered up to that point are kept.
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    children.push_back(it->path());
  }
  if (failed == std::errc::filename_too_long) return found(StrangeHomeEntry::Kind::TooLong);
  if (failed == std::errc::too_many_files_open || failed == std::errc::too_many_files_open_in_system) {
    // The limit the program runs under, not the folder: no chmod would let it be listed.
    auto strange = found(StrangeHomeEntry::Kind::NoDescriptor);
    // The code is kept so message() can tell the per-process limit (EMFILE) from the system-wide
    // one.
    strange.error = failed.value();
    return strange;
  }
  if (failed && failed != std::errc::no_such_file_or_directory) {  // not merely gone meanwhile
    if (auto strange = refused()) return strange;
  }
  // Sorting makes the walk, and so which finding comes first, independent of the directory's order
  // on disk.
  std::sort(children.begin(), children.end());
  for (const auto& child : children) {
    // Such a path would fail every call that names it, the program's own writes included.
    if (child.native().size() >= PATH_MAX) return found(StrangeHomeEntry::Kind::TooLong);
    struct stat childFacts {};
    // lstat describes a link itself rather than its target, which is what lets strangeHomeEntry
    // see the link.
    if (::lstat(child.c_str(), &childFacts) != 0) {
      // Gone meanwhile, or the folder lacks its search bit.
      if (errno == ENOENT) continue;
      if (errno == ENAMETOOLONG) return found(StrangeHomeEntry::Kind::TooLong);
      // Any other lstat error, such as EACCES, is treated like a folder that cannot be listed.
      if (auto strange = refused()) return strange;
      continue;
    }
    // Each child is judged before anything below it. A folder listed in notEntered is still judged
    // itself but is not walked into.
    if (auto strange = strangeHomeEntry(child, childFacts, rules)) return strange;
    if (S_ISDIR(childFacts.st_mode) && !listed(rules.notEntered, child)) {
      // Recursion depth grows by one per folder, so kDeepestHomeFolder bounds it.
      if (auto strange = firstStrangeInside(child, childFacts, depth + 1, rules, unlisted)) return strange;
    }
  }
  return std::nullopt;
}

}  // namespace

StrangeHomeEntry StrangeHomeEntry::made(const fs::path& path, Kind kind, const struct stat& facts) {
  // Only the S_IFMT type bits of the mode are stored; permission bits are dropped.
  return StrangeHomeEntry{path, kind, facts.st_uid, facts.st_nlink, static_cast<mode_t>(facts.st_mode & S_IFMT)};
}

std::string StrangeHomeEntry::message() const {
  const std::string named = path.string();
  switch (kind) {
    case Kind::Link:
      return named +
             " is a symbolic link, and Tallify follows none where it keeps its own folders and files: another "
             "account could have made it, to have Tallify write where that account reads. Remove the link (and "
             "move what it leads to in its place, if that is your Tallify data), then start Tallify again.";
    case Kind::OtherOwner:
      return named + " belongs to " + accountOf(owner) +
             ", which could change or delete it while Tallify runs; Tallify keeps only your own folders and files "
             "in its home. Have it removed (by that account or the administrator), then start Tallify again.";
    case Kind::NotFileOrFolder:
      return named + " is " + fileTypeName(type) +
             ", not a regular file, where Tallify keeps its own folders and files. Delete it (Tallify makes its "
             "own anew), then start Tallify again.";
    case Kind::MoreNames:
      return named + " has " + std::to_string(names) +
             " names (hard links): it is also another file, which Tallify would overwrite. Delete this name (the "
             "file keeps its others; Tallify makes its own anew), then start Tallify again.";
    case Kind::Unlisted:
      return named +
             " is a folder Tallify cannot list, so it cannot tell whether another account put a symbolic link in "
             "it, to have Tallify write where that account reads. Give yourself read, write and search access to it "
             "(chmod u+rwx), then start Tallify again.";
    case Kind::TooDeep:
      return named + " lies more than " + std::to_string(kDeepestHomeFolder) +
             " folders deep where Tallify keeps its own folders, deeper than Tallify examines them, so it cannot tell "
             "whether another account put a symbolic link in it. Move the folders inside it out of Tallify's home "
             "(or delete them), then start Tallify again.";
    case Kind::TooLong:
      return named + " holds entries whose paths are longer than this system takes (" + std::to_string(PATH_MAX) +
             " bytes), so Tallify can neither examine nor use them. Move the folders inside it out of Tallify's "
             "home (or delete them), then start Tallify again.";
    case Kind::NoDescriptor:
      return named + " cannot be listed: " + failureReason(error) +
             (error == EMFILE ? ". Raise that limit" : ": end some other programs") + ", then start Tallify again.";
  }
  // Reached only for a kind value outside the enumerators.
  return named;
}

std::optional<StrangeHomeEntry> strangeHomeEntry(const fs::path& path, const struct stat& facts,
                                                 const HomeEntryRules& rules) {
  // Links are tested first. A link listed in mayBeLinks is allowed only when the effective user
  // also owns it.
  if (S_ISLNK(facts.st_mode)) {
    if (listed(rules.mayBeLinks, path) && facts.st_uid == ::geteuid()) return std::nullopt;
    return StrangeHomeEntry::made(path, StrangeHomeEntry::Kind::Link, facts);
  }
  // Ownership is compared with the effective user ID, and a path listed in mayBelongToOthers is
  // exempt.
  if (facts.st_uid != ::geteuid() && !listed(rules.mayBelongToOthers, path)) {
    return StrangeHomeEntry::made(path, StrangeHomeEntry::Kind::OtherOwner, facts);
  }
  if (!S_ISREG(facts.st_mode) && !S_ISDIR(facts.st_mode)) {
    return StrangeHomeEntry::made(path, StrangeHomeEntry::Kind::NotFileOrFolder, facts);
  }
  return std::nullopt;
}

std::optional<StrangeHomeEntry> strangeHomeFile(const fs::path& path, const struct stat& facts,
                                                const HomeEntryRules& rules) {
  if (auto strange = strangeHomeEntry(path, facts, rules)) return strange;
  // Unlike strangeHomeEntry, this also reports a folder as NotFileOrFolder, because only a regular
  // file passes.
  if (!S_ISREG(facts.st_mode)) return StrangeHomeEntry::made(path, StrangeHomeEntry::Kind::NotFileOrFolder, facts);
  return std::nullopt;
}

std::optional<StrangeHomeEntry> firstStrangeHomeEntry(const AppHome& home, const HomeEntryRules& rules,
                                                      UnlistedFolders unlisted) {
  // The root is where the user put the home, maybe through a link of theirs; the folder it
  // leads to is the program's all the same.
  struct stat facts {};
  // A missing root is passed over. The root's own entry is judged here but not walked; only the
  // places are walked.
  if (::stat(home.root().c_str(), &facts) == 0) {
    if (auto strange = strangeHomeEntry(home.root(), facts)) return strange;
  }
  for (const auto& place : rules.places) {
    if (::lstat(place.c_str(), &facts) != 0) continue;  // not made yet
    if (auto strange = strangeHomeEntry(place, facts, rules)) return strange;
    // Only folders are walked, starting at depth 0 for the place itself.
    if (S_ISDIR(facts.st_mode)) {
      if (auto strange = firstStrangeInside(place, facts, 0, rules, unlisted)) return strange;
    }
  }
  return std::nullopt;
}

}  // namespace foundation
