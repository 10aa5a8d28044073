#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/Error.h"

namespace foundation {

// The phone's application sandbox as one directory on disk:
//
//   <root>/Documents/                        the user's data (the store lives here)
//   <root>/Library/Application Support/
//   <root>/Library/Preferences/              user-defaults domains, one "<name>.plist" each
//   <root>/Library/Caches/
//   <root>/tmp/
//
// A value type: an AppHome is just its root; nothing is created until a directory is
// asked for. The home holds the user's data and secrets, so it is the owner's alone: the
// root and every directory made in it are created 0700 (the files in it are written 0600
// by their writers), and secure() narrows the program's own entries of a home that was
// made with wider modes. The process has one current home, chosen by the app at launch
// (from its --home flag) or by a test; see current().
class AppHome {
 public:
  enum class Directory { Documents, Library, ApplicationSupport, Preferences, Caches, Temporary };

  // `root` is made absolute against the working directory at construction.
  explicit AppHome(const std::filesystem::path& root);

  // The current home of the process. Thread-safe. Until setCurrent is called it is
  // defaultRoot(), read once at the first call.
  static AppHome current();
  // Makes `root` the current home (for the app's --home flag and for tests). Thread-safe;
  // takes effect for every later current() call. Nothing is created here.
  static void setCurrent(const std::filesystem::path& root);
  // Changes whenever the current home may have changed (each setCurrent, and the first
  // current() that reads defaultRoot()), so a caller can keep paths under current() and
  // build them again only when this differs from the value it read before current().
  static uint64_t generation();
  // Where the home is when nobody said otherwise: $TALLIFY_HOME when set and not empty,
  // else $XDG_DATA_HOME/tallify when that is an absolute path, else
  // ~/.local/share/tallify (the home directory from $HOME or the password database).
  static std::filesystem::path defaultRoot();

  const std::filesystem::path& root() const { return root_; }

  // Where `directory` is, without touching the disk.
  std::filesystem::path pathFor(Directory directory) const;

  // Creates the root when missing (0700; its parents as ordinary folders) and nothing
  // else; an existing root is left as it is. False, with `error`, when it cannot be made.
  [[nodiscard]] bool createRoot(Error* error = nullptr) const;

  // Whether another user could have read `item` (a path inside the root, checked without
  // following symbolic links below the root, whose own path may be one): every folder from
  // the root down to it searchable, and it
  // readable, by its group or by others. False when any of them is missing. Asked before
  // secure() narrows the home, for what may have been read while it was wide open.
  bool wasReadableByOthers(const std::filesystem::path& item) const;

  // What secure() changed.
  struct Narrowing {
    std::vector<std::filesystem::path> narrowed;  // items whose group and other bits were cleared
    std::vector<std::filesystem::path> failed;    // items that could not be changed
    std::vector<std::filesystem::path> leftAsFound;  // folders where a preferences file belongs, not entered
  };
  // Creates the root when missing (0700), makes the root 0700, and takes every access of
  // group and others away from each of `places` (paths in the root: the program's own files
  // and folders) that exists and from everything in one that is a folder (directories
  // become 0700, also when their owner lacked a bit, files 0600 when they were 0755/0644).
  // Nothing else in the root is changed: the home may hold the user's other files and
  // folders, whose modes are theirs. Symbolic links below the root are neither followed nor
  // changed (the root's own path may be one: the folder it leads to is narrowed). A folder
  // where a preferences file belongs (Library/Preferences/<name>.plist) is left exactly as
  // found, with all it holds, as the preferences leave it: it is in `leftAsFound`. For the
  // app's start, which logs what was narrowed. A place that cannot be listed for want of a
  // descriptor counts as failed and notes the shortage (platform/base/ResourceLimits.h).
  // Nothing, and `error`, when the root cannot be created.
  [[nodiscard]] std::optional<Narrowing> secure(const std::vector<std::filesystem::path>& places,
                                                Error* error = nullptr) const;

  // Each returns the directory's path after creating it (and its parents) when missing.
  // On failure: nothing, and `error` (when given) says why (kPOSIXErrorDomain).
  [[nodiscard]] std::optional<std::filesystem::path> directory(Directory directory, Error* error = nullptr) const;
  [[nodiscard]] std::optional<std::filesystem::path> documentsDirectory(Error* error = nullptr) const {
    return directory(Directory::Documents, error);
  }
  [[nodiscard]] std::optional<std::filesystem::path> libraryDirectory(Error* error = nullptr) const {
    return directory(Directory::Library, error);
  }
  [[nodiscard]] std::optional<std::filesystem::path> applicationSupportDirectory(Error* error = nullptr) const {
    return directory(Directory::ApplicationSupport, error);
  }
  [[nodiscard]] std::optional<std::filesystem::path> preferencesDirectory(Error* error = nullptr) const {
    return directory(Directory::Preferences, error);
  }
  [[nodiscard]] std::optional<std::filesystem::path> cachesDirectory(Error* error = nullptr) const {
    return directory(Directory::Caches, error);
  }
  [[nodiscard]] std::optional<std::filesystem::path> temporaryDirectory(Error* error = nullptr) const {
    return directory(Directory::Temporary, error);
  }

  bool operator==(const AppHome&) const = default;

 private:
  std::filesystem::path root_;
};

}  // namespace foundation
