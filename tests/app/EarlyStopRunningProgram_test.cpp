// The running program stopped before its main() runs: the stop handlers are set ahead of
// every library's static set-up, so a SIGTERM that comes while it is still being loaded
// is one it answers; once it has read its command line it ends at once with status 0,
// saying so, and makes nothing (its home not even made).
//
// It is held in its loading by OpenSSL's set-up, which the static objects of the HTTP
// library linked into it run: OpenSSL opens its configuration file, here a FIFO that no
// one writes yet, and the open waits for a writer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

// Opens the FIFO `path` for writing without waiting, and closes it, once: a reader held in
// its open goes on (and reads an empty file); without one, nothing happens. Done at
// release() and, on every way out of the test, at destruction, so a program held there is
// never left waiting for a writer that will not come.
class FifoWriterOnce {
 public:
  explicit FifoWriterOnce(fs::path path) : path_(std::move(path)) {}
  ~FifoWriterOnce() { release(); }
  FifoWriterOnce(const FifoWriterOnce&) = delete;
  FifoWriterOnce& operator=(const FifoWriterOnce&) = delete;

  void release() {
    if (std::exchange(released_, true)) return;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

 private:
  fs::path path_;
  bool released_ = false;
};

// Whether the line `field` ("SigPnd:", "ShdPnd:") of /proc/PID/status names no signal.
bool noSignalIn(const std::string& status, const std::string& field) {
  const size_t at = status.find("\n" + field);
  if (at == std::string::npos) return false;
  const size_t from = status.find_first_not_of(" \t", at + 1 + field.size());
  const size_t to = status.find('\n', from);
  return from != std::string::npos && status.substr(from, to - from).find_first_not_of('0') == std::string::npos;
}

// Waits until the main thread of `program` waits in the open of a FIFO for a writer (the
// kernel's wait_for_partner, read from /proc/PID/wchan), with `noSignalPending`, once no
// signal is pending for it any more (read first): a signal interrupts that open, the
// handler runs and the open begins anew, and a writer that came and went in between would
// be missed. False when its output ends first (it went on, or died), or after 60 s (a
// bound for a broken hold, not a pace).
bool waitUntilOpeningAFifo(TallifyProcess& program, bool noSignalPending) {
  const std::string proc = "/proc/" + std::to_string(program.pid());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const std::string status = noSignalPending ? testsupport::bytesOf(proc + "/status") : "";
    std::string waitingIn;
    std::getline(std::ifstream(proc + "/wchan"), waitingIn);
    if (waitingIn == "wait_for_partner" &&
        (!noSignalPending || (noSignalIn(status, "SigPnd:") && noSignalIn(status, "ShdPnd:")))) {
      return true;
    }
    if (program.outputEnded() || std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

using EarlyStopRunningProgram = testsupport::ProgramHomeTest;

// A SIGTERM while the program is held in its loading, after its pre-initialisation: once
// let go, it exits 0 with "Tallify stopped", and its home (a path that does not exist) is
// still not there. Without the handlers set first, the signal would kill it (status 143 in
// a shell); without the early end in main(), it would take its home (tallify.lock).
TEST_F(EarlyStopRunningProgram, AStopSignalWhileItIsLoadedEndsItWithStatus0MakingNothing) {
  const fs::path configuration = root_ / "openssl.cnf";
  ASSERT_EQ(::mkfifo(configuration.c_str(), 0600), 0);
  ASSERT_FALSE(fs::exists(home_));
  TallifyProcess program(home_, {}, {"OPENSSL_CONF=" + configuration.string()});
  FifoWriterOnce letGo(configuration);  // before the program's stop, on every path
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitUntilOpeningAFifo(program, false)) << "not held in its loading: " << program.output();

  program.signal(SIGTERM);
  // Let go once the signal was taken and the open waits again; a program the signal ended
  // is judged below.
  (void)waitUntilOpeningAFifo(program, true);
  letGo.release();
  EXPECT_EQ(program.waitForExit(), 0) << "an end of its own, not by the signal: " << program.output();
  EXPECT_NE(program.output().find("Tallify stopped\n"), std::string::npos) << program.output();
  std::string made;
  if (fs::is_directory(home_)) {
    for (const auto& entry : fs::recursive_directory_iterator(home_)) made += " " + entry.path().string();
  }
  EXPECT_FALSE(fs::exists(home_)) << "made:" << made;
}

}  // namespace
}  // namespace tallify
