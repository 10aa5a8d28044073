#pragma once

// The `tallify` binary (TALLIFY_APP) started on a home as a user starts it, for the tests
// (and the stop benchmark) that watch what the running program does: its output collected
// through a pipe as it comes, a page shown to it as a browser tab would, and its signals.

#include <errno.h>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ChildTest.h"

extern char** environ;

namespace testsupport {

// The environment entries (to go with TallifyProcess's own) of a program started under a
// limit it is meant to run out of (threads, descriptors), for a sanitized build, which
// needs what the limit refuses: its leak check at the exit a thread and descriptors of its
// own, its check of an object's dynamic type a pipe (it reads the object's memory through
// one), which, refused, reports a sound object as a wrong one. So no leak check, and a type
// report lets the program go on (the build lets that check alone go on: CMakeLists.txt).
// A build without sanitizers reads neither.
inline std::vector<std::string> sanitizersUnderALimit() {
  const auto extended = [](const char* name, const char* setting) {
    const char* now = std::getenv(name);
    return std::string(name) + "=" + (now ? now : "") + ":" + setting;
  };
  return {extended("ASAN_OPTIONS", "detect_leaks=0"), extended("UBSAN_OPTIONS", "halt_on_error=0")};
}

// TallifyProcess's `launch` for `launch` (the program itself when empty) started under the
// limit that prlimit's `option` sets, e.g. "--nofile=16" or "--fsize=16384" (as ulimit
// would set it in a shell that then starts it).
inline std::vector<std::string> launchUnderLimit(const std::string& option, std::vector<std::string> launch = {}) {
  if (launch.empty()) {
    const char* program = std::getenv("TALLIFY_APP");
    launch.emplace_back(program ? program : "tallify");
  }
  launch.insert(launch.begin(), {"/usr/bin/prlimit", option, "--"});
  return launch;
}

// The line of a program's output `said` that holds `text`; "" when none does.
inline std::string lineWith(const std::string& said, const std::string& text) {
  const size_t at = said.find(text);
  if (at == std::string::npos) return "";
  const size_t before = said.rfind('\n', at);
  const size_t lineAt = before == std::string::npos ? 0 : before + 1;
  return said.substr(lineAt, said.find('\n', at) - lineAt);
}

// `tallify --home <home> --port 0` with extra arguments and environment entries (which win
// over the test's own). `launch`, when given, is the command that starts the program, its
// last word the program (e.g. a copy run as another account): the arguments follow it.
class TallifyProcess {
 public:
  TallifyProcess(const std::filesystem::path& home, const std::vector<std::string>& extraArguments,
                 const std::vector<std::string>& extraEnvironment, std::vector<std::string> launch = {}) {
    const char* program = std::getenv("TALLIFY_APP");
    if (launch.empty() && program) launch = {program};
    if (launch.empty()) return;
    std::vector<std::string> environment = extraEnvironment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = launch;
    arguments.insert(arguments.end(), {"--home", home.string(), "--port", "0"});
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int ends[2];
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return;
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      ::close(wake[0]);
      ::close(wake[1]);
      return;
    }
    stopReading_ = wake[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    // The standard descriptors alone, whatever the test runner left open without
    // close-on-exec: a test that counts the program's descriptors (ulimit -n) counts them.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (::posix_spawn(&pid_, launch.front().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    reader_ = std::thread([this, fd = ends[0], wakeFd = wake[0]] { collect(fd, wakeFd); });
  }
  ~TallifyProcess() {
    (void)stop();
    stopReading();
    if (reader_.joinable()) reader_.join();
  }
  TallifyProcess(const TallifyProcess&) = delete;
  TallifyProcess& operator=(const TallifyProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The program's process ID (a launcher that execs it keeps its ID); 0 once it has been
  // waited for, or when it did not start.
  pid_t pid() const { return pid_; }

  // Waits until the program has printed `text`; false when it ends (or 60 s pass, a
  // bound for a broken program, not a pace) without printing it.
  bool waitForOutput(const std::string& text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return output_.find(text) != std::string::npos || ended_; }) &&
           output_.find(text) != std::string::npos;
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Whether the program's output has ended (it exited, or closed it).
  bool outputEnded() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // The port and access token of the address the program printed
  // ("http://127.0.0.1:PORT/?token=TOKEN"), waiting for it; nothing when none came.
  std::optional<std::pair<int, std::string>> address() {
    if (!waitForOutput(kRunningLine)) return std::nullopt;
    const std::string text = output();
    const size_t lineAt = text.find(kRunningLine) + std::string(kRunningLine).size();
    const std::string line = text.substr(lineAt, text.find('\n', lineAt) - lineAt);
    const std::string start = "http://127.0.0.1:", query = "/?token=";
    const size_t tokenAt = line.find(query);
    if (line.rfind(start, 0) != 0 || tokenAt == std::string::npos) return std::nullopt;
    return std::make_pair(std::stoi(line.substr(start.size(), tokenAt - start.size())),
                          line.substr(tokenAt + query.size()));
  }

  // Reports a page of the program as visible, as a browser tab showing it does; the
  // program starts in the background and comes to the front (active) with its first
  // visible page, so that a stop then goes to the background as a user's would. Waits for
  // the address the program prints. True once the program took the report: the presence
  // route answers after the app has changed its state.
  bool showPage() {
    const auto printed = address();
    if (!printed) return false;
    httplib::Client client("127.0.0.1", printed->first);
    client.set_read_timeout(std::chrono::seconds(60));
    const httplib::Headers headers = {{"X-Tallify-Token", printed->second}, {"X-Tallify-Page", kPageID}};
    auto answer = client.Post("/api/presence", headers,
                              std::string("{\"page\":\"") + kPageID + "\",\"visible\":true}", "application/json");
    return answer && answer->status == 200;
  }

  // SIGKILL, as a crash or the system ends a process: nothing of the program runs after
  // it. Waits until the process is gone.
  void killNow() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  // SIGTERM, then waits for the exit (killed after 60 s, a bound for a broken program).
  // The exit code; nothing when the program had to be killed or did not exit normally.
  std::optional<int> stop() {
    signal(SIGTERM);
    return waitForExit();
  }

  // Sends the signal `number` (SIGINT: Ctrl-C) and returns at once.
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // Waits for the exit (the program is killed after 60 s, a bound for a broken program),
  // then for the end of its output: the exit can be seen before the reader has taken the
  // last lines from the pipe, and what the program printed on its way out must all be in
  // output() once this returns, or a check that a text is absent tests nothing. The exit
  // code; nothing when the program had to be killed or did not exit normally, or when its
  // output did not end within `outputBound` of the exit (a child of its own holds the pipe
  // open): the rest of the output is then left unread.
  std::optional<int> waitForExit(std::chrono::seconds outputBound = std::chrono::seconds(60)) {
    const pid_t pid = std::exchange(pid_, 0);
    if (pid <= 0) return std::nullopt;
    const std::optional<int> code = waitForExitOf(pid);
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, outputBound, [&] { return ended_; })) {
      lock.unlock();
      stopReading();
      return std::nullopt;
    }
    return code;
  }

  // waitForExit for the child process `pid` (nothing for pid 0).
  static std::optional<int> waitForExitOf(pid_t pid) {
    int status = 0;
    if (pid <= 0 || !waitForChild(pid, &status, std::chrono::seconds(60)) || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

 private:
  static constexpr const char* kRunningLine = "Tallify is running at ";
  static constexpr const char* kPageID = "0123456789abcdef0123456789abcdef";

  // Takes the output until it ends, or until stopReading() (the pipe `wake` then ends):
  // a reader blocked in read() could not be joined while another process holds the pipe.
  void collect(int fd, int wake) {
    char buffer[4096];
    pollfd watched[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[1].revents != 0) break;
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<size_t>(count));
      changed_.notify_all();
    }
    ::close(fd);
    ::close(wake);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void stopReading() {
    if (stopReading_ >= 0) ::close(std::exchange(stopReading_, -1));
  }

  pid_t pid_ = 0;
  std::thread reader_;
  int stopReading_ = -1;  // the reader's wake pipe: closed, it makes the reader stop
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

}  // namespace testsupport
