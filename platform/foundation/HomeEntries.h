#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"

namespace foundation {

// An entry where the program keeps its own folders and files in the app home that is not
// the user's own: another account could change, replace or delete it (with the data in
// it) while the program runs, or it leads the program's writes out of the home.
struct StrangeHomeEntry {
  enum class Kind {
    Link,             // a symbolic link
    OtherOwner,       // it belongs to another account (`owner`)
    NotFileOrFolder,  // a FIFO, socket or device (`type`), or a folder where a file belongs
    MoreNames,        // a file with other names (hard links: `names`), so it is also another file
    Unlisted,         // a folder whose entries the program cannot list or examine
    TooDeep,          // a folder deeper in a place than the examination goes (kDeepestHomeFolder)
    TooLong,          // a folder whose entries' paths are longer than the system takes (PATH_MAX)
    NoDescriptor,     // a folder not listed for want of a descriptor (`error`: EMFILE or ENFILE)
  };
  std::filesystem::path path;
  Kind kind = Kind::Link;
  uid_t owner = 0;
  nlink_t names = 1;
  mode_t type = 0;  // the S_IFMT bits of its mode
  int error = 0;    // NoDescriptor: the listing's error

  // The entry at `path` found wrong by `kind`, with the facts (lstat or fstat) `facts`.
  static StrangeHomeEntry made(const std::filesystem::path& path, Kind kind, const struct stat& facts);

  // What is wrong with the entry, naming it, and what the user does about it: one line
  // without a final line break. NoDescriptor names the limit instead, as every failure for
  // want of a descriptor does ("<path> cannot be listed: too many open files; the limit on
  // open files (ulimit -n) is 8. Raise that limit, then start Tallify again."): the folder
  // is not at fault.
  std::string message() const;
};

// How many folders deep inside one of the program's places the examination goes. The
// program's own folders lie a few deep; a chain deeper than this is no folder it made, and
// examining it whole would hold a path per level.
inline constexpr int kDeepestHomeFolder = 64;

// Where the program keeps its folders and files, and what it allows there.
struct HomeEntryRules {
  // The program's places: each one, and everything inside one that is a folder, must be
  // a regular file or a folder of this user's and no symbolic link.
  std::vector<std::filesystem::path> places;
  // Files the program only reads (the user's own settings): they may be symbolic links,
  // the user's own.
  std::vector<std::filesystem::path> mayBeLinks;
  // Files the program replaces as a whole, whoever owns them: another account's is no
  // reason to refuse.
  std::vector<std::filesystem::path> mayBelongToOthers;
  // Folders in the places that are examined as entries but not entered: what they hold is
  // left as found, and the program writes nothing in it (AppHome::Narrowing::leftAsFound).
  std::vector<std::filesystem::path> notEntered;
};

// What is wrong with the entry at `path` whose facts (lstat) are `facts`, by `rules` (an
// empty rules object allows nothing); nothing when it is the user's own. Links and owners
// come first: a link is a link, whoever made it.
std::optional<StrangeHomeEntry> strangeHomeEntry(const std::filesystem::path& path, const struct stat& facts,
                                                 const HomeEntryRules& rules = {});

// As strangeHomeEntry for a file the program keeps itself at `path`: a folder there is
// wrong too (NotFileOrFolder).
std::optional<StrangeHomeEntry> strangeHomeFile(const std::filesystem::path& path, const struct stat& facts,
                                                const HomeEntryRules& rules = {});

// What the examination does with a folder whose entries it cannot list or examine (one
// without the owner's read or search bit): the search bit alone lets the program open a
// name inside, a link someone put there before the folder was closed included.
enum class UnlistedFolders {
  PassOver,  // before the home is narrowed: the narrowing may yet open it to its owner
  Refuse,    // once it is narrowed: such a folder is found (Unlisted)
};

// The first entry that is not the user's own: the home's root (its own path may be a
// symbolic link: the folder it leads to is examined), then each of `rules.places` that
// exists and, inside a place that is a folder, every entry at every depth (but inside
// `rules.notEntered`), examined without following links. A folder that cannot be listed is
// passed over or found, as `unlisted` says (one gone meanwhile is passed over either way).
// A folder more than kDeepestHomeFolder deep in a place (TooDeep), one whose entries' paths
// the system does not take (TooLong), or one not listed for want of a descriptor
// (NoDescriptor: the limit on open files, or the system's table, is full) is found either
// way: what is in it cannot be examined, and no narrowing changes that. Nothing when all
// are the user's own.
std::optional<StrangeHomeEntry> firstStrangeHomeEntry(const AppHome& home, const HomeEntryRules& rules,
                                                      UnlistedFolders unlisted = UnlistedFolders::PassOver);

}  // namespace foundation
