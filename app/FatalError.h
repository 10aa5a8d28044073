#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace tallify {

// How the process ends when the store cannot go on. Every fatal end goes through one
// replaceable handler, so tests can read the message instead of dying.
//
// The handler receives the message, or nothing for an end without a message. The default
// handler writes the message (when there is one) as a line to standard error and aborts.
// A handler that returns is not obeyed: the process aborts anyway. A test handler throws.
using FatalErrorHandler = std::function<void(const std::optional<std::string>& message)>;

// Installs `handler` (an empty one restores the default) and answers the previous one.
// Not thread-safe: install at start-up or in a test's set-up.
FatalErrorHandler setFatalErrorHandler(FatalErrorHandler handler);

// Ends the process with `message`.
[[noreturn]] void fatalError(const std::string& message);
// Ends the process without a message.
[[noreturn]] void abortWithoutMessage();
// What the start-up could not do with the store.
enum class StoreAccess {
  Open,  // open (or make) it
  Save,  // write to it, before anything the user entered was in it (the first-run seeding)
};

// Ends the process because the store at `store` cannot be opened or written at start-up
// (failing with `error`), which the user can mend (a full disk, an I/O error, a folder not
// theirs, a damaged file): the handler receives unresolvedErrorMessage(error) as for
// fatalError; the default one writes it, then a line saying what to do (storeRemedy, the
// store's path) to standard error, and exits with EXIT_FAILURE, without aborting (no core
// dump: nothing in the program failed). Nothing the user entered is left to save.
[[noreturn]] void fatalStoreError(const foundation::Error& error, const std::filesystem::path& store,
                                  StoreAccess access = StoreAccess::Open);

// Whether `error` (of a save) says the store could not be written (a full disk, an I/O
// error, a lock held elsewhere), rather than that the changes were not valid.
bool isStoreWriteFailure(const foundation::Error& error);

// What the user can do about the store that failed with `error`, as words that go before
// ", then start Tallify again." or " before Tallify starts again.": for a damaged file,
// move it aside or put a copy back; for one of a newer version, use that version; for a
// table with no key left, put a copy back or move it aside; for a write past the process's
// file-size limit, or too many files open in the process, that limit (ulimit -f in KiB or
// bytes, ulimit -n; read when this is called) and to raise it; for too many files open in
// the system, to end other programs; else free space, and make sure its folder is theirs
// and writable.
std::string storeRemedy(const foundation::Error& error);
// What the user can do about a file of the home whose write failed with the system's error
// `code`, in the same words: EFBIG the file-size limit, EMFILE the limit on open files,
// ENFILE the system's open files; any other (0 for none known) free space and a folder of
// theirs, writable.
std::string writeRemedy(int code);

// "Unresolved error " + the error's description + ", " + its user info's description:
// the text of a store that cannot be loaded or saved.
std::string unresolvedErrorMessage(const foundation::Error& error);

}  // namespace tallify
