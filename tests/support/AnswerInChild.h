#pragma once

// Runs a piece of a test in a forked child, for calls that may never return or may fill the
// memory (a read of a FIFO without a writer, of /dev/zero): a child that does not answer
// in time, or grows, is killed, and the test compares what went wrong instead of hanging or
// taking the machine's memory. Header-only; needs nothing beyond POSIX.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace testsupport {

namespace answer_in_child_detail {

// The resident memory of the process `pid` ("self" for this one), in bytes; 0 when unknown.
inline uint64_t residentBytes(const std::string& pid) {
  std::ifstream statm("/proc/" + pid + "/statm");
  uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace answer_in_child_detail

// The text `work` returns, run in a forked child of this process. When the child does not
// answer within `bound` (a bound for a call that hangs, not a pace), grows by more than
// `growth` bytes of resident memory beyond this process's, or ends otherwise, it is killed
// and the answer is a text in angle brackets saying so, which no expected answer matches.
// `work` runs without the other threads of this process (a fork carries none of them), so
// it must not wait for them; it must not use the test framework's assertions either.
inline std::string answerInChild(const std::function<std::string()>& work,
                                 std::chrono::seconds bound = std::chrono::seconds(60),
                                 uint64_t growth = uint64_t{256} << 20) {
  using namespace answer_in_child_detail;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return "<no pipe for the child>";
  const uint64_t ceiling = residentBytes("self") + growth;
  const pid_t child = ::fork();
  if (child < 0) return "<no child>";
  if (child == 0) {
    ::close(ends[0]);
    std::string answer;
    try {
      answer = work();
    } catch (...) {
      ::_exit(3);
    }
    for (size_t sent = 0; sent < answer.size();) {
      const ssize_t n = ::write(ends[1], answer.data() + sent, answer.size() - sent);
      if (n <= 0) ::_exit(4);
      sent += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string answer, failure;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    pollfd ready{ends[0], POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      if (n == 0) break;
      if (n > 0) answer.append(buffer, static_cast<size_t>(n));
    }
    if (residentBytes(std::to_string(child)) > ceiling) {
      failure = "<the child grew past " + std::to_string(growth >> 20) + " MiB and was killed>";
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failure = "<no answer within " + std::to_string(bound.count()) + " s: the child was killed>";
      break;
    }
  }
  ::close(ends[0]);
  if (!failure.empty()) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!failure.empty()) return failure;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<the child ended with status " + std::to_string(status) + ">";
  return answer;
}

}  // namespace testsupport
