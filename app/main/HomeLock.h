#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/foundation/AppHome.h"

namespace tallify {

// The app home held by one program at a time: an exclusive lock (flock) on the file
// "tallify.lock" in the home's root, which the system lets go of when the holder ends in
// any way, so a program killed with SIGKILL never keeps the next start out. Two programs
// on one home would each keep their own copy of the data and overwrite the other's.
//
// The file is made 0600 and never deleted (a deleted file could be locked by one start and
// made anew by another); it is opened close-on-exec, so programs started from this one do
// not hold it. It is the program's own: one that is a symbolic link, not a regular file,
// another account's, or a file with other names (hard links, so also another file) is
// refused without a byte written; one with wider modes is made 0600 once taken, its
// owner's bits here, its group's and others' by the home's narrowing that follows
// (prepareHome). While the program serves, it holds the address of the pages without the
// access token, for a refused start to name.
//
// The lock belongs to the program (app/main), not to the libraries, whose tests run
// several processes on one home. Held until the process ends. One call at a time.
class HomeLock {
 public:
  enum class Outcome { Taken, HeldByAnother, Failed };

  // Takes the lock of `home`, making the home's root (0700) and the file when missing.
  // HeldByAnother when another program holds it: nothing is changed, and `holderAddress`
  // gets the address it noted (nothing when it noted none or it cannot be read). Failed,
  // with `error`, when the root or the file cannot be made, opened or locked, or the file
  // is refused as above (the error's description then says what failed or what the file
  // is, and what to do).
  Outcome take(const foundation::AppHome& home, std::optional<std::string>* holderAddress,
               foundation::Error* error);

  // The lock file of `home`, without touching the disk.
  static std::filesystem::path lockFile(const foundation::AppHome& home);

  // Notes the address the program serves at (kept to its part before "?"), or none.
  void noteAddress(const std::string& address);
  void forgetAddress() { noteAddress(""); }

 private:
  int fd_ = -1;  // never closed: the lock lasts as long as the process
};

// What a refused start prints: another program uses `home`, and at which address when
// known.
std::string homeInUseMessage(const foundation::AppHome& home, const std::optional<std::string>& holderAddress);

}  // namespace tallify
