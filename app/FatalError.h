#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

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

// "Unresolved error " + the error's description + ", " + its user info's description:
// the text of a store that cannot be loaded or saved.
std::string unresolvedErrorMessage(const foundation::Error& error);

}  // namespace tallify
