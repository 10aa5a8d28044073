// The running program under an account's limit on processes and threads (ulimit -u) too
// low for it, as a launcher may hand it: a start that meets the limit ends with a line
// naming it and status 1, never an abort; a program that meets it once serving (the
// account's other processes took the rest) takes its way out to its end, status 0.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

extern char** environ;

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

// What starts the program as `account` under the limit `threads`, with the environment it
// needs (a sanitized build's, under a limit).
struct LimitedLaunch {
  std::vector<std::string> launch;
  std::vector<std::string> environment;
};
LimitedLaunch underLimit(const testsupport::UnprivilegedAccount& account, int threads) {
  LimitedLaunch limited{testsupport::launchUnderLimit("--nproc=" + std::to_string(threads), account.launch),
                        account.environment};
  for (auto& setting : testsupport::sanitizersUnderALimit()) limited.environment.push_back(std::move(setting));
  return limited;
}

// Processes of the account `uid` (not the test's own) that each take one of its places
// under the limit `threads` until it is met: the next one is refused its start. They end
// (killed and waited for) with the object.
class AccountFilled {
 public:
  AccountFilled(uid_t uid, int threads) {
    const std::string id = std::to_string(uid);
    for (int i = 0; i <= threads && !met_; ++i) {
      if (!holdOnePlace(testsupport::launchUnderLimit(
              "--nproc=" + std::to_string(threads), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                                     "--clear-groups", "--", "/bin/sh", "-c", "echo held; exec sleep 600"}))) {
        break;
      }
    }
  }
  ~AccountFilled() {
    for (pid_t pid : held_) {
      ::kill(pid, SIGKILL);
      (void)testsupport::TallifyProcess::waitForExitOf(pid);
    }
  }
  AccountFilled(const AccountFilled&) = delete;
  AccountFilled& operator=(const AccountFilled&) = delete;

  // Whether a start was refused: the account is at its limit.
  bool met() const { return met_; }

 private:
  // Starts `command` and waits (a minute at most) until it says it holds its place, or
  // ends without (refused: met_). False when it could not be started or said nothing.
  bool holdOnePlace(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, said[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(said[1]);
    char byte = 0;
    pollfd ready{said[0], POLLIN, 0};
    const bool held = spawned && ::poll(&ready, 1, 60000) == 1 && ::read(said[0], &byte, 1) == 1;
    ::close(said[0]);
    if (!spawned) return false;
    if (held) {
      held_.push_back(pid);
      return true;
    }
    // setpriv's status for a program it could not start.
    met_ = testsupport::TallifyProcess::waitForExitOf(pid) == 126;
    return met_;
  }

  std::vector<pid_t> held_;
  bool met_ = false;
};

using ThreadLimitRunningProgram = testsupport::ProgramHomeTest;

// The limit counts every process and thread of the account, and root is not held by it:
// the program runs as an account of its own, whose only process it is, allowed three.
TEST_F(ThreadLimitRunningProgram, ALimitTooLowForTheStartEndsItWithALineNamingTheLimit) {
  const auto account = testsupport::unprivilegedAccount(root_);
  ASSERT_TRUE(account) << "the program cannot be run as an account of its own";
  fs::create_directories(home_);
  ASSERT_TRUE(account->owned({home_}));
  const auto limited = underLimit(*account, 3);

  TallifyProcess program(home_, {}, limited.environment, limited.launch);
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.waitForExit(), 1) << "an exit of its own, not an abort: " << program.output();
  const std::string said = program.output();
  const std::string reason =
      ": no thread can be made (Resource temporarily unavailable); the account's limit on processes and threads "
      "(ulimit -u) is 3\n";
  const size_t at = said.find(reason);
  ASSERT_NE(at, std::string::npos) << said;
  const size_t lineAt = said.rfind('\n', at) + 1;
  EXPECT_EQ(said.compare(lineAt, 16, "tallify: cannot "), 0) << "a line of its own: " << said;
  EXPECT_EQ(said.find(testsupport::kAddressLine), std::string::npos) << said;
}

// Serving with room to spare, until the account's other processes take the rest of its
// limit: the stop's steps that want a thread of their own go without one, and the way out
// ends as it ends otherwise. (The limit of a whole account can be filled only for an
// account of the test's making, as root.)
TEST_F(ThreadLimitRunningProgram, ALimitMetOnceServingLetsTheWayOutEndAsItDoesOtherwise) {
  const auto account = testsupport::unprivilegedAccount(root_);
  ASSERT_TRUE(account) << "the program cannot be run as an account of its own";
  if (account->launch.empty()) GTEST_SKIP() << "the test's own account cannot be filled up to a limit";
  fs::create_directories(home_);
  ASSERT_TRUE(account->owned({home_}));
  constexpr int kThreads = 40;
  const auto limited = underLimit(*account, kThreads);

  TallifyProcess program(home_, {}, limited.environment, limited.launch);
  ASSERT_TRUE(program.showPage()) << program.output();
  AccountFilled others(account->uid, kThreads);
  ASSERT_TRUE(others.met()) << "the account's limit is met";
  EXPECT_EQ(program.stop(), 0) << program.output();
  EXPECT_NE(program.output().find("Tallify stopped\n"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace tallify
