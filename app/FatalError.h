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
// Ends the process because the store at `store` cannot be opened, which the user can mend
// (a full disk, a folder not theirs): the handler receives `message` as for fatalError;
// the default one writes it, then a line saying what to do (free space, the store's path)
// to standard error, and exits with EXIT_FAILURE, without aborting (no core dump: nothing
// in the program failed). Nothing was opened, so nothing is left to save.
[[noreturn]] void fatalStoreError(const std::string& message, const std::filesystem::path& store);

// "Unresolved error " + the error's description + ", " + its user info's description:
// the text of a store that cannot be loaded or saved.
std::string unresolvedErrorMessage(const foundation::Error& error);

}  // namespace tallify
