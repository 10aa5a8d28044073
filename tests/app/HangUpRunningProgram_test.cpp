// The running program and the end of its terminal: closing the terminal (SIGHUP) stops it
// as SIGTERM does, with its way out and its last save, also when its output is gone with
// the terminal (writes then fail: EPIPE for a pipe, EIO for a terminal); started with
// SIGHUP ignored (nohup), it outlives its terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

extern char** environ;

namespace tallify {
namespace {

namespace fs = std::filesystem;

// Where the program's output goes.
enum class Output {
  Pipe,      // a pipe the test reads
  Terminal,  // a terminal of its own (a new session, the pty its controlling terminal)
};

// `tallify --home HOME --port 0`, its standard output and error to `output`, the test
// holding the other end; `launcher` (e.g. "nohup") runs it when given; `environment`
// ("NAME=value") is set for it besides the test's own.
class Started {
 public:
  Started(const fs::path& home, Output output, const std::string& launcher = "",
          std::vector<std::string> environment = {}) {
    const char* program = std::getenv("TALLIFY_APP");
    if (!program) return;
    std::vector<std::string> arguments;
    if (!launcher.empty()) arguments.push_back(launcher);
    for (const std::string& a : {std::string(program), std::string("--home"), home.string(), std::string("--port"),
                                 std::string("0")}) {
      arguments.push_back(a);
    }
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    int childEnd = -1;
    if (output == Output::Pipe) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return;
      end_ = ends[0];
      childEnd = ends[1];
      posix_spawn_file_actions_adddup2(&actions, childEnd, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, childEnd, STDERR_FILENO);
    } else {
      end_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (end_ < 0 || ::grantpt(end_) != 0 || ::unlockpt(end_) != 0) return;
      // Opened by the leader of a new session, the terminal becomes its controlling one.
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, ::ptsname(end_), O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (childEnd >= 0) ::close(childEnd);
  }
  ~Started() {
    closeOutput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }

  // The port and token of the address the program printed, read as it comes (a minute at
  // most, a bound for a broken program); nothing when none came.
  std::optional<std::pair<int, std::string>> address() {
    const std::string line = "Tallify is running at http://127.0.0.1:", query = "/?token=";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      const size_t at = text_.find(line);
      const size_t tokenAt = at == std::string::npos ? at : text_.find(query, at);
      if (tokenAt != std::string::npos && text_.size() >= tokenAt + query.size() + 64) {
        return std::make_pair(std::stoi(text_.substr(at + line.size(), tokenAt - at - line.size())),
                              text_.substr(tokenAt + query.size(), 64));
      }
      pollfd ready{end_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline || ::poll(&ready, 1, 1000) < 0) return std::nullopt;
      if (!(ready.revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = ::read(end_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      text_.append(buffer, static_cast<size_t>(n));
    }
  }
  const std::string& printed() const { return text_; }

  // Closes the test's end of the output: a pipe nobody reads any more, or a terminal hung
  // up (its controlling process gets SIGHUP).
  void closeOutput() {
    if (end_ >= 0) ::close(end_);
    end_ = -1;
  }

  // Waits for the program's end (a minute at most, a bound for a broken program; then it
  // is killed): its exit status, nothing when it did not exit by itself.
  std::optional<int> waitForExit() { return testsupport::TallifyProcess::waitForExitOf(std::exchange(pid_, 0)); }

 private:
  pid_t pid_ = 0;
  int end_ = -1;
  std::string text_;
};

// The mask of a "SigIgn:" or "SigCgt:" line of the process's /proc status.
uint64_t signalMask(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  return 0;
}

using HangUpRunningProgram = testsupport::ProgramHomeTest;

// With a change not saved yet (the test's unsaved change, which only the way out's last save
// can write), the program's terminal goes away in each way it can: its end takes the whole
// way out, exits 0 and the change is in the store. Today's end by SIGHUP, or by SIGPIPE at
// a write to its output, would lose it or the status.
TEST_F(HangUpRunningProgram, AClosedTerminalStopsItAsSIGTERMDoesAndItsOutputGoneChangesNothing) {
  const struct {
    const char* what;
    Output output;
    std::vector<int> signals;  // sent once the output is closed, besides what closing it brings
  } cases[] = {
      {"its terminal hangs up (EIO on its writes, SIGHUP from the system)", Output::Terminal, {}},
      {"SIGHUP with its output pipe closed (EPIPE on its writes)", Output::Pipe, {SIGHUP}},
      {"two hang-ups with its output pipe closed", Output::Pipe, {SIGHUP, SIGHUP}},
      {"SIGTERM with its output pipe closed", Output::Pipe, {SIGTERM}},
  };
  const std::string kChanged = "Trip WHERE name = 'Paris (not saved)'";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    ASSERT_TRUE(testsupport::seedStore(home_, "report"));
    Started program(home_, c.output, "", {"TALLIFY_TEST_LEAVE_UNSAVED=Paris"});
    ASSERT_GT(program.pid(), 0);
    const auto address = program.address();
    ASSERT_TRUE(address) << program.printed();
    ASSERT_EQ(testsupport::storeRows(home_, kChanged), 0) << "the change waits for the last save";
    program.closeOutput();
    for (int signal : c.signals) ::kill(program.pid(), signal);
    EXPECT_EQ(program.waitForExit(), 0) << "an end of its own, not by a signal";
    EXPECT_EQ(testsupport::storeRows(home_, kChanged), 1) << "the change is saved";
  }
}

// Started under nohup, the program keeps SIGHUP ignored: it outlives its terminal. SIGTERM
// still stops it.
TEST_F(HangUpRunningProgram, StartedUnderNohupItKeepsIgnoringHangUps) {
  Started program(home_, Output::Pipe, "nohup");
  ASSERT_GT(program.pid(), 0);
  const auto address = program.address();
  ASSERT_TRUE(address) << program.printed();
  constexpr uint64_t kHangUp = uint64_t{1} << (SIGHUP - 1);
  EXPECT_NE(signalMask(program.pid(), "SigIgn") & kHangUp, 0u);
  EXPECT_EQ(signalMask(program.pid(), "SigCgt") & kHangUp, 0u);
  // An ignored signal is dropped as it is sent: the program serves on.
  ::kill(program.pid(), SIGHUP);
  testsupport::RunningPage page(address->first, address->second);
  EXPECT_TRUE(page.state().is_object());
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.waitForExit(), 0);
}

}  // namespace
}  // namespace tallify
