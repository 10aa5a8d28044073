#pragma once

// Kills a process in the middle of writing a store, for tests of what survives a crash.
// Header-only; needs nothing beyond POSIX and GoogleTest.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace testsupport {

// What one round of killMidWrite runs on each side of the fork.
struct KilledWriter {
  // Runs in a forked child: writes the store in a loop and calls `committed(n)` after each
  // write that is committed, with n the write's number (rising). Returns only when a write
  // fails. Must not touch a connection opened before the fork.
  std::function<void(const std::function<void(int64_t)>& committed)> write;
  // Runs in the test after the child is dead, with the number of the last commit the child
  // reported: reopens the store and checks it. The store may hold that commit or the next
  // one (committed, not reported yet), and never a part of a write.
  std::function<void(int64_t lastReported)> check;
};

namespace killed_writer_detail {

// Reads the next number the child reports. Nothing when the child closed the pipe (it
// ended) or has said nothing for `patience`.
inline std::optional<int64_t> nextReport(int fd, std::chrono::seconds patience) {
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) != 1) return std::nullopt;
  int64_t number = 0;
  size_t got = 0;
  while (got < sizeof number) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&number) + got, sizeof number - got);
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return number;
}

inline std::string describe(int status) {
  if (WIFEXITED(status)) return "it exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "it died of signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace killed_writer_detail

// Runs `rounds` rounds of: fork a child that runs `writer.write`; wait for its first
// reported commit (no kill before it, however slow the disk); let it run on for a random
// number of further commits and then a random part of one more, measured on the last;
// kill it with SIGKILL; run `writer.check` with the last number it reported. The random
// choices come from `seed`, so a failure repeats. A child that ends by itself, or reports
// nothing for a minute, fails the test. Stops after the first round with a fatal failure.
inline void killMidWrite(int rounds, uint32_t seed, const KilledWriter& writer) {
  using namespace killed_writer_detail;
  constexpr auto kPatience = std::chrono::seconds(60);
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      writer.write([&](int64_t number) {
        if (::write(fds[1], &number, sizeof number) != static_cast<ssize_t>(sizeof number)) ::_exit(4);
      });
      ::_exit(3);  // a write failed
    }
    ::close(fds[1]);

    std::optional<int64_t> reported = nextReport(fds[0], kPatience);
    const int further = std::uniform_int_distribution<int>(0, 20)(random);
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration interval{};
    for (int i = 0; reported && i <= further; ++i) {
      auto next = nextReport(fds[0], kPatience);
      if (!next) {
        reported.reset();
        break;
      }
      reported = next;
      auto now = std::chrono::steady_clock::now();
      interval = now - last;
      last = now;
    }
    if (reported) {
      // Somewhere inside the next write: the commit interval just seen, scaled at random.
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(
          interval * std::uniform_real_distribution<double>(0, 1)(random)));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!reported) {
      ::close(fds[0]);
      FAIL() << "the writer reported no commit in time; " << describe(status);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped by itself: " << describe(status);
    // Commits the child reported while it was being killed.
    while (auto more = nextReport(fds[0], std::chrono::seconds(0))) reported = more;
    ::close(fds[0]);

    writer.check(*reported);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace testsupport
