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
#include <optional>
#include <string>
#include <vector>

#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"
#include "tests/support/AccountWithoutProcesses.h"

extern char** environ;

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

// What starts the program as `account` under the limit prlimit's `nproc` sets ("3", or
// "3:4096" for a soft limit under the hard one), with the environment it needs (a sanitized
// build's, under a limit).
struct LimitedLaunch {
  std::vector<std::string> launch;
  std::vector<std::string> environment;
};
LimitedLaunch underLimit(const testsupport::UnprivilegedAccount& account, const std::string& nproc) {
  LimitedLaunch limited{testsupport::launchUnderLimit("--nproc=" + nproc, account.launch), account.environment};
  for (auto& setting : testsupport::sanitizersUnderALimit()) limited.environment.push_back(std::move(setting));
  return limited;
}

// The line of `said` that holds `text`; "" when none does.
std::string lineWith(const std::string& said, const std::string& text) {
  const size_t at = said.find(text);
  if (at == std::string::npos) return "";
  const size_t before = said.rfind('\n', at);
  const size_t lineAt = before == std::string::npos ? 0 : before + 1;
  return said.substr(lineAt, said.find('\n', at) - lineAt);
}

// What a line ends with for a thread that could not be made under the limit `threads`.
std::string noThreadUnder(int threads) {
  return ": no thread can be made (Resource temporarily unavailable); the account's limit on processes and threads "
         "(ulimit -u) is " +
         std::to_string(threads);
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

// The limit counts every process and thread of the account wherever they run, and does not
// hold root: the program runs as an account of the test's own (account_) that no other
// process has, so that it counts the program's alone. The test is skipped when no such
// account is free.
class ThreadLimitRunningProgram : public testsupport::ProgramHomeTest {
 protected:
  void SetUp() override {
    ProgramHomeTest::SetUp();
    if (HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as an account no other process has";
    const auto uid = testsupport::accountWithoutProcesses();
    if (!uid) GTEST_SKIP() << "each account ID this test may take has a process, which the limit would count";
    account_ = testsupport::unprivilegedAccount(root_, *uid);
    ASSERT_TRUE(account_) << "the program cannot be run as an account of its own";
  }

  // Before a start: a new, empty home_ of the account's. Skips the test (the caller returns
  // when IsSkipped()) when a process took the account meanwhile.
  void newHomeForTheAccount() {
    if (testsupport::accountHasProcesses(account_->uid)) {
      GTEST_SKIP() << "another process has the account " << account_->uid << ", which the limit would count";
    }
    fs::remove_all(home_);
    fs::create_directories(home_);
    ASSERT_TRUE(account_->owned({home_}));
  }

  std::optional<testsupport::UnprivilegedAccount> account_;
};

TEST_F(ThreadLimitRunningProgram, ALimitTooLowForTheStartEndsItWithALineNamingTheLimit) {
  const struct {
    int threads;       // the limit that holds (the soft one)
    int hard;          // the one the program could raise it to
    std::string line;  // how the line starts: the part that met the limit
  } rows[] = {
      // The main thread alone: the first thread it makes is the one that bounds the stop.
      {1, 1, "tallify: cannot start the thread that bounds the stop: "},
      {3, 3, "tallify: cannot "},
      {3, 4096, "tallify: cannot "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.threads) + ":" + std::to_string(row.hard));
    ASSERT_NO_FATAL_FAILURE(newHomeForTheAccount());
    if (IsSkipped()) return;
    const auto limited = underLimit(*account_, std::to_string(row.threads) + ":" + std::to_string(row.hard));
    TallifyProcess program(home_, {}, limited.environment, limited.launch);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitForExit(), 1) << "an exit of its own, not an abort: " << program.output();
    const std::string said = program.output();
    const std::string line = lineWith(said, noThreadUnder(row.threads) + "\n");
    EXPECT_EQ(line.rfind(row.line, 0), 0u) << "a line of its own naming the limit: " << said;
    EXPECT_EQ(said.find(testsupport::kAddressLine), std::string::npos) << said;
  }
}

// The server's own threads are the last the start makes: under the highest limit the start
// fails at, one thread short of the server's, the line names the server and the limit. The
// threads the parts before it make differ with the build: that limit is found by raising
// the limit one at a time until the program serves.
TEST_F(ThreadLimitRunningProgram, AServerThatCannotMakeItsThreadsEndsTheStartNamingTheLimit) {
  std::string lastFailure;
  int threads = 1;
  for (;; ++threads) {
    ASSERT_LE(threads, 100) << "no start served: " << lastFailure;
    ASSERT_NO_FATAL_FAILURE(newHomeForTheAccount());
    if (IsSkipped()) return;
    const auto limited = underLimit(*account_, std::to_string(threads));
    TallifyProcess program(home_, {}, limited.environment, limited.launch);
    ASSERT_TRUE(program.started());
    if (program.waitForOutput(testsupport::kAddressLine)) break;
    EXPECT_EQ(program.waitForExit(), 1) << "an exit of its own, not an abort: " << program.output();
    lastFailure = program.output();
  }
  ASSERT_GT(threads, 1);
  const std::string line = lineWith(lastFailure, noThreadUnder(threads - 1) + "\n");
  EXPECT_EQ(line.rfind("tallify: cannot serve 127.0.0.1:", 0), 0u) << "under " << threads - 1 << ": " << lastFailure;
}

// Serving with room to spare, until the account's other processes take the rest of its
// limit: the stop's steps that want a thread of their own go without one, and the way out
// ends as it ends otherwise.
TEST_F(ThreadLimitRunningProgram, ALimitMetOnceServingLetsTheWayOutEndAsItDoesOtherwise) {
  ASSERT_NO_FATAL_FAILURE(newHomeForTheAccount());
  if (IsSkipped()) return;
  constexpr int kThreads = 40;
  const auto limited = underLimit(*account_, std::to_string(kThreads));

  TallifyProcess program(home_, {}, limited.environment, limited.launch);
  ASSERT_TRUE(program.showPage()) << program.output();
  AccountFilled others(account_->uid, kThreads);
  ASSERT_TRUE(others.met()) << "the account's limit is met";
  EXPECT_EQ(program.stop(), 0) << program.output();
  EXPECT_NE(program.output().find("Tallify stopped\n"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace tallify
