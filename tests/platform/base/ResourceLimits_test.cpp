#include "platform/base/ResourceLimits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace foundation {
namespace {

std::string limitText(int resource) {
  const auto limit = processLimit(resource);
  return limit ? std::to_string(*limit) : "unlimited";
}

// A lack of descriptors or threads is said with the limit of this process that caused it;
// the system running out of descriptors names no limit of the process, which raising
// would not help; any other error is the system's text.
TEST(ResourceLimitsTest, AFailureForWantOfAResourceNamesTheLimitThatCausedIt) {
  const struct {
    std::string said;
    std::string expected;
  } cases[] = {
      {failureReason(EMFILE),
       "too many open files; the limit on open files (ulimit -n) is " + limitText(RLIMIT_NOFILE)},
      {failureReason(ENFILE), "too many open files in the system"},
      {failureReason(ENOENT), std::strerror(ENOENT)},
      {noThreadReason(EAGAIN), std::string("no thread can be made (") + std::strerror(EAGAIN) +
                                   "); the account's limit on processes and threads (ulimit -u) is " +
                                   limitText(RLIMIT_NPROC)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.said, c.expected);
}

}  // namespace
}  // namespace foundation
