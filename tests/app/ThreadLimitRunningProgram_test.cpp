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

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/web/HttpDaemon.h"
#include "tests/app/ProgramHold.h"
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
    const std::string line = testsupport::lineWith(said, noThreadUnder(row.threads) + "\n");
    EXPECT_EQ(line.rfind(row.line, 0), 0u) << "a line of its own naming the limit: " << said;
    EXPECT_EQ(said.find(testsupport::kAddressLine), std::string::npos) << said;
  }
}

// The server's own threads are the last the start makes: under each limit the start fails
// at, the line names the limit, whichever part met it (the server's watchdog, its daemon's
// polling threads, its acceptor, or a part before the server), and under the highest, one
// thread short of the server's, the line names the server. The threads the parts before it
// make differ with the build and the machine: those limits are found by raising the limit
// one at a time until the program serves.
TEST_F(ThreadLimitRunningProgram, AServerThatCannotMakeItsThreadsEndsTheStartNamingTheLimit) {
  std::vector<std::string> failures;  // what the start said under each limit from 1 up
  int threads = 1;
  for (;; ++threads) {
    ASSERT_LE(threads, 100) << "no start served: " << failures.back();
    ASSERT_NO_FATAL_FAILURE(newHomeForTheAccount());
    if (IsSkipped()) return;
    const auto limited = underLimit(*account_, std::to_string(threads));
    TallifyProcess program(home_, {}, limited.environment, limited.launch);
    ASSERT_TRUE(program.started());
    if (program.waitForOutput(testsupport::kAddressLine)) break;
    EXPECT_EQ(program.waitForExit(), 1) << "an exit of its own, not an abort: " << program.output();
    failures.push_back(program.output());
  }
  ASSERT_GT(threads, 1);
  for (int under = 1; under < threads; ++under) {
    const std::string& said = failures[under - 1];
    const std::string line = testsupport::lineWith(said, noThreadUnder(under) + "\n");
    EXPECT_EQ(line.rfind("tallify: cannot ", 0), 0u) << "under " << under << ", a line naming the limit: " << said;
    // The daemon's own words for a thread it could not make do not name the limit.
    EXPECT_EQ(said.find("did not start"), std::string::npos) << "under " << under << ": " << said;
  }
  const std::string line = testsupport::lineWith(failures.back(), noThreadUnder(threads - 1) + "\n");
  EXPECT_EQ(line.rfind("tallify: cannot serve 127.0.0.1:", 0), 0u)
      << "under " << threads - 1 << ": " << failures.back();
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

// ---- A program serving with no worker thread ------------------------------------------
// Launched while its account is full but for its process and the stop watchdog's thread,
// held at the start's step "launched", then given room for its server alone: it serves
// with no worker thread, the analytics library's start and calls kept for want of one.
// Its stop runs the server's stop on the main thread itself: that step counts as busy to
// the watchdog (a second signal ends the program at once), and a request that would wait
// for the main thread is refused at once rather than keep the stop waiting for it. Once
// the account has room again, what was kept runs; when it has none to the end, the way out
// drops what was kept, with a line saying what.

// The places the program takes from the launch to the address: its server's threads.
constexpr int kServerThreads = static_cast<int>(web::HttpDaemon::threadsMade(web::HttpLimits{}));
constexpr int kAccountThreads = 40;
// A page's ID, as a page makes it.
constexpr const char* kPageID = "00112233445566778899aabbccddeeff";

// The program run as `account` under kAccountThreads with no worker thread, held (`hold`)
// at "launched" and at `laterSteps`. serve() lets it serve. A process of the account
// starts (as it takes the account's ID) while the account has at most the limit's number
// of others, and a thread is made while it has fewer in all: AccountFilled(uid, n) leaves
// n + 1 processes, and the program then has room for its process and one thread more.
class ServingWithoutAWorker {
 public:
  ServingWithoutAWorker(const testsupport::UnprivilegedAccount& account, const fs::path& home,
                        testsupport::Hold& hold, const std::string& laterSteps)
      : account_(account),
        hold_(hold),
        others_(std::make_unique<AccountFilled>(account.uid, kAccountThreads - 3 - kServerThreads)),
        serverRoom_(std::make_unique<AccountFilled>(account.uid, kAccountThreads - 3)),
        limited_(underLimit(account, std::to_string(kAccountThreads))),
        program_(home, {}, withHold(limited_.environment, hold, laterSteps), limited_.launch) {}

  TallifyProcess& program() { return program_; }

  // Gives the server its room at "launched" and waits for the address, the account full
  // again. False (with a failure) when it does not come to serve so.
  bool serve() {
    EXPECT_TRUE(serverRoom_->met()) << "the account is filled up to its limit";
    if (!hold_.waitUntilHeld(program_)) return false;
    serverRoom_.reset();
    hold_.release(false);
    if (!program_.waitForOutput(testsupport::kAddressLine)) return false;
    full_ = std::make_unique<AccountFilled>(account_.uid, kAccountThreads);
    return full_->met();
  }

  // Ends every other process of the account.
  void freeTheAccount() {
    full_.reset();
    others_.reset();
  }

 private:
  static std::vector<std::string> withHold(std::vector<std::string> environment, const testsupport::Hold& hold,
                                           const std::string& laterSteps) {
    for (auto& entry : hold.environment(laterSteps.empty() ? "launched" : "launched," + laterSteps)) {
      environment.push_back(std::move(entry));
    }
    return environment;
  }

  const testsupport::UnprivilegedAccount& account_;
  testsupport::Hold& hold_;
  std::unique_ptr<AccountFilled> others_;
  std::unique_ptr<AccountFilled> serverRoom_;
  std::unique_ptr<AccountFilled> full_;
  LimitedLaunch limited_;
  TallifyProcess program_;
};

// Lowers the soft limit on processes and threads of process `pid`, of the account `uid`,
// to `threads`, as a process of the account may (one of another account's may not without
// a capability the test may lack). Whether it was lowered.
bool lowerThreadLimit(uid_t uid, pid_t pid, int threads) {
  const std::string id = std::to_string(uid);
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                      "/usr/bin/prlimit", "--pid", std::to_string(pid),
                                      "--nproc=" + std::to_string(threads) + ":"};
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t lowering = 0;
  if (::posix_spawn(&lowering, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  return testsupport::TallifyProcess::waitForExitOf(lowering) == 0;
}

// Whether one of the server's threads of process `pid` ("MHD-worker") waits in the kernel
// for another thread (a futex), as a request's handler waiting for the main thread does.
bool aServerThreadWaits(pid_t pid) {
  std::error_code failed;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", failed)) {
    if (testsupport::bytesOf(task.path() / "comm") == "MHD-worker\n" &&
        testsupport::bytesOf(task.path() / "wchan").find("futex") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(ThreadLimitRunningProgram, AStopWithNoWorkerThreadRefusesWhatWouldWaitAndEndsAtASecondSignal) {
  const auto& account = account_;
  for (const bool secondSignal : {false, true}) {
    SCOPED_TRACE(secondSignal ? "a second signal while the server stops" : "a presence report while it stops");
    ASSERT_NO_FATAL_FAILURE(newHomeForTheAccount());
    if (IsSkipped()) return;
    testsupport::Hold hold(root_ / "hold");
    ASSERT_TRUE(hold.make());
    ASSERT_TRUE(account->owned({root_ / "hold"}));
    ServingWithoutAWorker serving(*account, home_, hold, "stopping-server");
    TallifyProcess& program = serving.program();
    ASSERT_TRUE(serving.serve()) << program.output();
    const auto address = program.address();
    ASSERT_TRUE(address);
    program.signal(SIGTERM);
    ASSERT_TRUE(hold.waitUntilHeld(program)) << program.output();
    if (secondSignal) {
      program.signal(SIGINT);
      EXPECT_EQ(program.waitForExit(), 1) << program.output();
      EXPECT_NE(program.output().find("tallify: the way out did not finish: a second stop signal came while Tallify "
                                      "was stopping its server; "),
                std::string::npos)
          << program.output();
      continue;
    }
    // A page reports itself while the server stops: the report waits for the main thread,
    // or is refused at once.
    std::atomic<int> reported{0};
    std::thread reporting([&] {
      httplib::Client client("127.0.0.1", address->first);
      client.set_read_timeout(std::chrono::seconds(120));
      const auto answer = client.Post("/api/presence", {{"X-Tallify-Token", address->second}, {"X-Tallify-Page", kPageID}},
                                      std::string("{\"page\":\"") + kPageID + "\",\"visible\":true}", "application/json");
      reported = answer ? answer->status : -1;
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return reported != 0 || aServerThreadWaits(program.pid()); }));
    hold.release(false);
    EXPECT_EQ(program.waitForExit(), 0) << program.output();
    reporting.join();
    EXPECT_EQ(reported.load(), 503) << "refused: the program is stopping";
    EXPECT_NE(program.output().find("Tallify stopped\n"), std::string::npos) << program.output();
  }
}

TEST_F(ThreadLimitRunningProgram, WorkKeptForWantOfAThreadRunsOnceTheAccountHasRoomOrIsDroppedWithALine) {
  const auto& account = account_;
  for (const bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "the account freed while it serves" : "the account full to the end");
    ASSERT_NO_FATAL_FAILURE(newHomeForTheAccount());
    if (IsSkipped()) return;
    testsupport::Hold hold(root_ / "hold");
    ASSERT_TRUE(hold.make());
    ASSERT_TRUE(account->owned({root_ / "hold"}));
    const fs::path measurement = home_ / "Library" / "Application Support" / "Vorare" / "Measurement";
    ServingWithoutAWorker serving(*account, home_, hold, "");
    TallifyProcess& program = serving.program();
    ASSERT_TRUE(serving.serve()) << program.output();
    // Its page shown: the app comes to the front, which the library logs.
    ASSERT_TRUE(program.showPage()) << program.output();
    EXPECT_FALSE(fs::exists(measurement)) << "the library started with no worker thread";
    const std::string dropped = "tallify: background work dropped, no thread could be had for it: ";
    if (!freed) {
      // The way out ends the server's threads first: their places are not to go to the
      // work kept. Under a limit of one the program's own process keeps the account full.
      ASSERT_TRUE(lowerThreadLimit(account->uid, program.pid(), 1));
      // The way out waits for a thread within its time, then drops what still has none.
      EXPECT_EQ(program.stop(), 0) << program.output();
      const std::string said = program.output();
      const std::string line = testsupport::lineWith(said, dropped);
      EXPECT_EQ(line.rfind(dropped, 0), 0u) << "a line of its own: " << said;
      EXPECT_NE(line.find(" of ", dropped.size()), std::string::npos) << "naming what (1 block of <queue>): " << said;
      EXPECT_NE(said.find("Tallify stopped\n"), std::string::npos) << said;
      EXPECT_FALSE(fs::exists(measurement)) << "what was dropped never ran";
      continue;
    }
    const auto freedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    serving.freeTheAccount();
    const std::string loggedBefore = "raw_events WHERE timestamp < " + std::to_string(freedAt);
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::measurementRows(home_, loggedBefore) > 0; }))
        << program.output();
    EXPECT_TRUE(fs::is_directory(measurement));
    EXPECT_EQ(program.stop(), 0) << program.output();
    EXPECT_NE(program.output().find("Tallify stopped\n"), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find(dropped), std::string::npos) << "nothing dropped: " << program.output();
  }
}

}  // namespace
}  // namespace tallify
