#pragma once

// What a failure caused by a limit the process was started under says: a thread or a
// descriptor it could not have. The words name the limit as a shell sets it, with its
// value, so whoever started the program knows which one to raise.

#include <cstdint>
#include <optional>
#include <string>

namespace foundation {

// The soft limit `resource` (RLIMIT_NOFILE, RLIMIT_FSIZE, ...) puts on this process, as
// ulimit shows it; nothing when it puts none or it cannot be read.
std::optional<uint64_t> processLimit(int resource);

// For a thread that could not be made, `code` being the error of its making (EAGAIN as a
// rule): "no thread can be made (Resource temporarily unavailable); the account's limit on
// processes and threads (ulimit -u) is 3" ("is unlimited" when it is so).
std::string noThreadReason(int code);

// For a call that failed with the error `code`: for a descriptor the process could not
// have (EMFILE) "too many open files; the limit on open files (ulimit -n) is 24"; for one
// the system could not give (ENFILE) "too many open files in the system"; else the
// system's text of the error.
std::string failureReason(int code);

}  // namespace foundation
