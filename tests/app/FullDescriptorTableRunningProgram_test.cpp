// The running program under more connections than it has room for. When every descriptor
// is taken by connections (idle ones, as a browser keeps, or a client that opens many),
// further connections wait in the kernel's queue without costing CPU, and are answered
// once descriptors are free again. Bursts of connections at once, far over its cap, wait
// there too and are answered, and leave it serving and able to stop.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"
#include "tests/platform/web/WebTestSupport.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

// The descriptors process `pid` holds open.
long openDescriptors(pid_t pid) {
  std::error_code failed;
  fs::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", failed);
  return failed ? -1 : static_cast<long>(std::distance(entries, fs::directory_iterator()));
}

// The CPU time process `pid` has used (user and system, all its threads).
std::chrono::duration<double> cpuTime(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  // The fields after the command's name (which may hold spaces) end with ')'; utime and
  // stime are the 12th and 13th of them.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 0; i < 11; ++i) fields >> field;
  long user = 0, system = 0;
  fields >> user >> system;
  return std::chrono::duration<double>(static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

class Connections {
 public:
  ~Connections() { closeAll(); }
  int open(int port) {
    const int fd = webtest::connectTo(port);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  void closeAll() {
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
};

using FullDescriptorTableRunningProgram = testsupport::ProgramHomeTest;

TEST_F(FullDescriptorTableRunningProgram, ConnectionsWaitingForADescriptorCostNoCPUAndAreAnsweredOnceOneIsFree) {
  ASSERT_NE(std::getenv("TALLIFY_APP"), nullptr);
  // The lowest limit the program serves under depends on the build: the first of these
  // it serves under is taken.
  std::optional<TallifyProcess> program;
  std::optional<std::pair<int, std::string>> address;
  int files = 40;
  for (; files <= 80 && !address; files += 8) {
    fs::remove_all(home_);
    program.emplace(home_, std::vector<std::string>{}, testsupport::sanitizersUnderALimit(),
                    testsupport::launchUnderLimit("--nofile=" + std::to_string(files)));
    ASSERT_TRUE(program->started());
    address = program->address();
    if (!address) {
      ASSERT_EQ(program->waitForExit(), 1) << program->output();
    }
  }
  ASSERT_TRUE(address) << program->output();
  files -= 8;
  const auto [port, token] = *address;
  const pid_t pid = program->pid();
  testsupport::RunningPage page(port, token);
  ASSERT_TRUE(page.state().is_object()) << "it serves";

  // Idle connections, one at a time until the program's table is full.
  Connections idle;
  while (openDescriptors(pid) < files) {
    const long before = openDescriptors(pid);
    ASSERT_GE(idle.open(port), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return openDescriptors(pid) != before; }))
        << "the program took the connection";
  }
  // These wait for a descriptor: one with a request for the page, one without.
  Connections waiting;
  const int asking = waiting.open(port);
  ASSERT_GE(asking, 0);
  ASSERT_GE(waiting.open(port), 0);
  const std::string origin = "127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(webtest::sendAll(asking, "GET /api/tree HTTP/1.1\r\nHost: " + origin + "\r\nX-Tallify-Token: " +
                                           token + "\r\nOrigin: http://" + origin + "\r\nConnection: close\r\n\r\n"));

  const auto before = cpuTime(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the span measured, not a wait for an event
  const auto used = cpuTime(pid) - before;
  // A retry without pause would take a core's 3 s; a sanitized program waiting as it should
  // was seen to take up to 0.37 s on two busy cores (the last connections' set-up), so the
  // bound is three times that.
  EXPECT_LT(used.count(), 1.2) << "CPU seconds used in 3 s with every descriptor taken";

  idle.closeAll();
  EXPECT_EQ(webtest::readStatus(asking), 200) << "the waiting request is answered once descriptors are free";
  EXPECT_TRUE(page.state().is_object()) << "the page is answered";
  waiting.closeAll();
  EXPECT_EQ(program->stop(), 0) << program->output();
}

// While it stands, this process may hold `files` descriptors: its limit on open files is
// raised so far (the hard limit too, which takes root) and restored at its end.
class DescriptorsForClients {
 public:
  explicit DescriptorsForClients(rlim_t files) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit raised = saved_;
    raised.rlim_cur = std::max(saved_.rlim_cur, files);
    raised.rlim_max = std::max(saved_.rlim_max, files);
    raised_ = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
  }
  ~DescriptorsForClients() {
    if (raised_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsForClients(const DescriptorsForClients&) = delete;
  DescriptorsForClients& operator=(const DescriptorsForClients&) = delete;
  bool raised() const { return raised_; }

 private:
  rlimit saved_{};
  bool raised_ = false;
};

using ConnectionBurstRunningProgram = testsupport::ProgramHomeTest;

// Bursts far over the server's cap (1,000 connections open) and its listen queue (512):
// silent connections opened at once and closed, round after round (whether a round
// leaves a server at fault stuck is chance, so there are several), each followed by a
// request for the page's tree; then requests at once, every one answered; then the stop
// still ends the program within the way out's 10 s (timed at three times that).
TEST_F(ConnectionBurstRunningProgram, BurstsOfConnectionsAtOnceAreAnsweredAndTheStopStillEndsIt) {
  ASSERT_NE(std::getenv("TALLIFY_APP"), nullptr);
  using namespace std::chrono_literals;
  TallifyProcess program(home_, {}, {});
  ASSERT_TRUE(program.started());
  const auto address = program.address();
  ASSERT_TRUE(address) << program.output();
  const auto [port, token] = *address;
  // The clients' descriptors are this process's own: the program keeps the limit it was
  // started under.
  constexpr size_t kAsking = 2000;
  DescriptorsForClients clients(kAsking + 256);
  if (!clients.raised()) GTEST_SKIP() << "this process may not hold " << kAsking << " connections (needs root)";
  const std::string origin = "127.0.0.1:" + std::to_string(port);
  const std::string get = "GET /api/tree HTTP/1.1\r\nHost: " + origin + "\r\nX-Tallify-Token: " + token +
                          "\r\nOrigin: http://" + origin + "\r\nConnection: close\r\n\r\n";
  for (int round = 1; round <= 4; ++round) {
    const auto silent = webtest::burst(port, 1500, "", 60s);
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0), 1500) << "round " << round << ": all connected";
    const int fd = webtest::connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(webtest::sendAll(fd, get));
    const int status = webtest::readStatus(fd, 20s);
    ::close(fd);
    ASSERT_EQ(status, 200) << "round " << round << ": the page is answered after the burst";
  }
  // Connections the listen queue has no room for are retried by the kernel (after 1, 3,
  // 7, 15 s...): the bound leaves room for several tries.
  const auto asking = webtest::burst(port, kAsking, get, 120s);
  EXPECT_EQ(std::count(asking.begin(), asking.end(), 200), static_cast<long>(kAsking))
      << std::count(asking.begin(), asking.end(), 0) << " ended unanswered, "
      << std::count(asking.begin(), asking.end(), -1) << " not answered in time";
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(program.stop(), 0) << program.output();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 30s) << "the way out takes at most 10 s";
}

}  // namespace
}  // namespace tallify
