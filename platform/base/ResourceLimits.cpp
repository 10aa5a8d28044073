/*
 * Turns getrlimit readings and errno codes into messages that name the shell limit to raise, and
 * keeps the first descriptor shortage any thread reports. noteDescriptorShortage writes the one
 * shared Shortage slot under its mutex, and descriptorShortage reads it under the same mutex.
 */
#include "platform/base/ResourceLimits.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace foundation {
namespace {

// `resource`'s limit as ulimit shows it.
std::string limitOf(int resource) {
  rlimit limit{};
  // A limit that cannot be read still gives a message, with the word "unknown" where the value
  // would be.
  if (::getrlimit(resource, &limit) != 0) return "unknown";
  if (limit.rlim_cur == RLIM_INFINITY) return "unlimited";
  return std::to_string(limit.rlim_cur);
}

// The first descriptor shortage noted, and its lock: never destroyed, as a worker thread
// may note one while the process exits.
struct Shortage {
  std::mutex mutex;
  std::optional<std::string> first;
};
Shortage& shortage() {
  static Shortage* const kept = new Shortage;
  return *kept;
}

}  // namespace

std::optional<uint64_t> processLimit(int resource) {
  rlimit limit{};
  // An unlimited resource and a failed read both give nothing, so a caller cannot tell them apart.
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return limit.rlim_cur;
}

std::string noThreadReason(int code) {
  return std::string("no thread can be made (") + std::strerror(code) +
         "); the account's limit on processes and threads (ulimit -u) is " + limitOf(RLIMIT_NPROC);
}

std::string failureReason(int code) {
  if (code == ENFILE) return "too many open files in the system";
  // ENFILE is checked first because it concerns the whole system rather than this process, so no
  // ulimit is named for it. Any code other than these two gets the system's plain text.
  if (code != EMFILE) return std::strerror(code);
  return "too many open files; the limit on open files (ulimit -n) is " + limitOf(RLIMIT_NOFILE);
}

void noteDescriptorShortage(const std::string& what, int code) {
  if (code != EMFILE && code != ENFILE) return;
  Shortage& noted = shortage();
  std::lock_guard lock(noted.mutex);
  // Only the first shortage is kept. Later ones, even about other files, leave it as it was.
  if (!noted.first) noted.first = what + ": " + failureReason(code);
}

std::optional<std::string> descriptorShortage() {
  Shortage& noted = shortage();
  std::lock_guard lock(noted.mutex);
  return noted.first;
}

}  // namespace foundation
