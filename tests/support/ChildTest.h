#pragma once

// Runs one test of the current test binary in a fresh child process, for tests of what
// happens at process exit (a fork would carry the runner's other threads and exit handlers).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Starts this binary with --gtest_filter=`testName` and the extra environment entries
// ("NAME=value") in front of the current environment, its standard output (and, with
// `discardStandardError`, its standard error) discarded. Answers the child's process ID,
// or nothing when it could not be started. The caller waits for it.
inline std::optional<pid_t> spawnTestInChild(const std::string& testName,
                                             const std::vector<std::string>& extraEnvironment,
                                             bool discardStandardError = false) {
  std::vector<std::string> environment = extraEnvironment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + testName;
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (discardStandardError) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  return child;
}

// Waits up to `timeout` (a bound for a child that never ends, not a pace) for `child` to
// end, and takes its status. A child still running then is killed and reaped, and the
// answer is false (as it is when the child cannot be waited for).
inline bool waitForChild(pid_t child, int* status, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pid_t done = 0;
  while ((done = ::waitpid(child, status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == child) return true;
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, status, 0);
  }
  return false;
}

// Runs the child test of spawnTestInChild and waits up to `timeout`. Answers the child's
// exit code, or nothing when it could not be started, did not exit normally, or had to be
// killed at the timeout.
inline std::optional<int> runTestInChild(const std::string& testName,
                                         const std::vector<std::string>& extraEnvironment,
                                         std::chrono::seconds timeout = std::chrono::seconds(60)) {
  auto spawned = spawnTestInChild(testName, extraEnvironment);
  if (!spawned) return std::nullopt;
  const pid_t child = *spawned;

  // A child stuck at exit must fail the test, not hang it.
  int status = 0;
  if (!waitForChild(child, &status, timeout)) return std::nullopt;
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// The next number a child wrote to the pipe `fd` (an int64_t in the machine's order);
// nothing at the end of the pipe or after `timeout`.
inline std::optional<int64_t> readReportedNumber(int fd, std::chrono::milliseconds timeout) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  int64_t number = 0;
  if (::read(fd, &number, sizeof number) != sizeof number) return std::nullopt;
  return number;
}

// How a child of killChildAfterFirstReport ended.
struct KilledChild {
  std::optional<int64_t> lastReported;  // nothing: it reported nothing (or did not start)
  int status = 0;                       // waitpid's status
  bool diedOfTheKill() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
};

// Starts the child test `testName` (spawnTestInChild, its standard error discarded) with a
// pipe whose write end is named by `pipeVariable`=fd in its environment; waits up to two
// minutes for the first number it reports (no kill before it, however slow the start),
// lets it run on for a random 0-199 ms drawn from `random`, and kills it with SIGKILL.
// Answers the last number it reported, the ones written while it was dying included.
inline KilledChild killChildAfterFirstReport(const std::string& testName, std::vector<std::string> environment,
                                             const char* pipeVariable, std::mt19937& random) {
  KilledChild result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  environment.push_back(std::string(pipeVariable) + "=" + std::to_string(fds[1]));
  auto spawned = spawnTestInChild(testName, environment, true);
  ::close(fds[1]);
  if (!spawned) {
    ::close(fds[0]);
    return result;
  }
  result.lastReported = readReportedNumber(fds[0], std::chrono::seconds(120));
  if (result.lastReported) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
  ::kill(*spawned, SIGKILL);
  ::waitpid(*spawned, &result.status, 0);
  if (result.lastReported) {
    while (auto number = readReportedNumber(fds[0], std::chrono::milliseconds(0))) result.lastReported = number;
  }
  ::close(fds[0]);
  return result;
}

}  // namespace testsupport
