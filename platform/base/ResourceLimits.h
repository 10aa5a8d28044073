#pragma once

// What a failure caused by a limit the process was started under says: a thread or a
// descriptor it could not have. The words name the limit as a shell sets it, with its
// value, so whoever started the program knows which one to raise.

#include <string>

namespace foundation {

// For a thread that could not be made, `code` being the error of its making (EAGAIN as a
// rule): "no thread can be made (Resource temporarily unavailable); the account's limit on
// processes and threads (ulimit -u) is 3" ("is unlimited" when it is so).
std::string noThreadReason(int code);

// For a call that failed with the error `code`: for a descriptor it could not have (EMFILE,
// ENFILE) "too many open files; the limit on open files (ulimit -n) is 24"; else the
// system's text of the error.
std::string failureReason(int code);

}  // namespace foundation
