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

// A failure for want of a descriptor (`code` EMFILE or ENFILE; other codes are not
// noted) that a part of the program met and went on past, taking what it could not read as
// unreadable (a settings file, the keychain's store, a preferences file, a database): the
// first one is kept, for the start to end on rather than serve without what was not read.
// `what` says what failed, e.g. "<path> cannot be read". Thread-safe.
void noteDescriptorShortage(const std::string& what, int code);

// The first shortage noted, "<what>: " and its failureReason ("...: too many open files;
// the limit on open files (ulimit -n) is 24"); nothing when none was.
std::optional<std::string> descriptorShortage();

}  // namespace foundation
