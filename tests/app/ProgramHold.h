#pragma once

// The test's end of the program's test-only hold (TALLIFY_TEST_HOLD_AT and
// TALLIFY_TEST_HOLD_FIFO, dispatch::holdIfTestAsks): a FIFO made before the program
// reaches a step it is to hold at, opened once the program holds there, written to let it
// go on. One FIFO serves every hold of a run, one after the other.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/TallifyProcess.h"

namespace testsupport {

class Hold {
 public:
  explicit Hold(std::filesystem::path fifo) : fifo_(std::move(fifo)) {}
  ~Hold() {
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove(fifo_);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  bool make() { return ::mkfifo(fifo_.c_str(), 0600) == 0; }
  // The environment entries that hold the program at `steps` (a comma-separated list).
  std::vector<std::string> environment(const std::string& steps) const {
    return {"TALLIFY_TEST_HOLD_AT=" + steps, "TALLIFY_TEST_HOLD_FIFO=" + fifo_.string()};
  }
  // Waits until `program` holds (it has opened the FIFO for reading). False when its
  // output ends first, or after 60 s (a bound for a broken program, not a pace).
  bool waitUntilHeld(TallifyProcess& program) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((fd_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (errno != ENXIO || program.outputEnded() || std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Lets the program go on; with `afterSignal`, once the stop signal sent has reached it.
  void release(bool afterSignal) {
    const char byte = afterSignal ? 's' : 'r';
    EXPECT_EQ(::write(fd_, &byte, 1), 1);
    ::close(std::exchange(fd_, -1));
  }

 private:
  std::filesystem::path fifo_;
  int fd_ = -1;
};

}  // namespace testsupport
