#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/HttpDaemon.h"
#include "tests/platform/web/WebTestSupport.h"

namespace web {
namespace {

using namespace std::chrono_literals;

// Bounds a wait for what a daemon at fault never does; what is waited for takes moments.
constexpr auto kGuard = 60s;
using webtest::connectTo;
using webtest::endedByServer;
using webtest::readStatus;
using webtest::sendAll;

// A listening socket on a free loopback port, and its port. Its queue holds as many
// connections as the program's (a burst waits there).
int listenAnywhere(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 512) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// A daemon that admits every request with bodies of at most 1 KiB, counts what reaches
// each step, and answers 200 with the body's length; a request for /later is kept for an
// answer given later (see kept); one for /hold holds the daemon's thread until the test
// lets it go (see holding).
class HttpDaemonTest : public ::testing::Test {
 protected:
  void start(HttpLimits limits) {
    daemon = std::make_unique<HttpDaemon>(
        [this](const httplib::Request&, httplib::Response&) {
          ++admitted;
          return HttpDaemon::Admission{false, 1024};
        },
        [this](const httplib::Request& req, httplib::Response& res, const HttpDaemon::AnswerLater& later) {
          ++handled;
          if (req.path == "/later") {
            std::lock_guard lock(mutex);
            kept.push_back(later());
            keptOne.notify_all();
            return;
          }
          if (req.path == "/hold") {
            std::unique_lock lock(mutex);
            holding = true;
            held.notify_all();
            held.wait(lock, [this] { return letThreadGo; });
          }
          if (req.path == "/shared") {
            // Bytes only the answer holds once the handler has returned; their deleter tells
            // the test when the daemon lets them go.
            std::shared_ptr<const std::string> bytes(new std::string(sharedBody()), [this](const std::string* gone) {
              delete gone;
              std::lock_guard lock(mutex);
              ++sharedLetGo;
              letGo.notify_all();
            });
            {
              std::lock_guard lock(mutex);
              sharedBytes = bytes;
            }
            setSharedContent(res, {*bytes, bytes}, "application/octet-stream");
            return;
          }
          res.set_content(std::to_string(req.body.size()), "text/plain");
        },
        httplib::Headers{}, limits);
    const int fd = listenAnywhere(&port);
    ASSERT_GE(fd, 0);
    std::string why;
    ASSERT_TRUE(daemon->start(fd, &why)) << why;
  }
  void TearDown() override {
    letGoOfTheThread();
    for (const int fd : open) ::close(fd);
    if (daemon) {
      EXPECT_TRUE(stopReturns()) << "the daemon's stop returned";
    }
  }
  // Stops the daemon; false when its stop has not returned within kGuard. A daemon whose
  // threads are stuck is then left to them, never destroyed, so that the other tests run.
  bool stopReturns() {
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> returned = stopped->get_future();
    HttpDaemon* stopping = daemon.release();
    std::thread([stopping, stopped] {
      stopping->stop();
      stopped->set_value();
    }).detach();
    if (returned.wait_for(kGuard) != std::future_status::ready) return false;
    delete stopping;
    return true;
  }
  int connect(const char* from = nullptr) {
    const int fd = connectTo(port, from);
    if (fd >= 0) open.push_back(fd);
    return fd;
  }
  std::string head(const std::string& more = "") const {
    return "POST /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + more;
  }

  std::unique_ptr<HttpDaemon> daemon;
  int port = 0;
  // The Later of the next request for /later, once the daemon has made it; nothing when it
  // has not within kGuard.
  std::shared_ptr<HttpDaemon::Later> nextKept() {
    std::unique_lock lock(mutex);
    if (!keptOne.wait_for(lock, kGuard, [this] { return kept.size() > taken; })) return nullptr;
    return kept[taken++];
  }

  // Whether a request for /hold holds the daemon's thread, waiting for it up to kGuard.
  bool threadHeld() {
    std::unique_lock lock(mutex);
    return held.wait_for(lock, kGuard, [this] { return holding; });
  }
  void letGoOfTheThread() {
    std::lock_guard lock(mutex);
    letThreadGo = true;
    held.notify_all();
  }
  bool holding = false, letThreadGo = false;
  std::condition_variable held;

  // What /shared answers with (the bytes of its last answer while anyone holds them).
  static std::string sharedBody() {
    std::string body(300 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
    return body;
  }
  std::weak_ptr<const std::string> sharedBytes;
  int sharedLetGo = 0;
  std::condition_variable letGo;

  std::atomic<int> admitted{0}, handled{0};
  std::vector<int> open;
  std::mutex mutex;
  std::condition_variable keptOne;
  std::vector<std::shared_ptr<HttpDaemon::Later>> kept;
  size_t taken = 0;
};

TEST_F(HttpDaemonTest, EncodedOrChunkedBodiesAreRefusedWhenAdmitLetsThemPassAndDeclaredOnesCounted) {
  start({});
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"chunked", head("Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"), 411},
      {"gzip", head("Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd"), 415},
      {"declared", head("Content-Length: 4\r\n\r\nabcd"), 200},
  };
  for (const auto& c : cases) {
    const int fd = connect();
    ASSERT_TRUE(sendAll(fd, c.request)) << c.name;
    EXPECT_EQ(readStatus(fd), c.status) << c.name;
  }
  // Admit saw all three (it may refuse them for reasons that come first); only the
  // declared body reached the handler.
  EXPECT_EQ(admitted, 3);
  EXPECT_EQ(handled, 1);
}

// Shared bytes go out whole, as they lie, kept alive by the answer alone while it is under
// way and let go once it has gone out; a HEAD request learns their length.
TEST_F(HttpDaemonTest, SharedBytesAreSentWholeAndHeldUntilTheyHaveGoneOut) {
  start({});
  httplib::Client client("127.0.0.1", port);
  auto head = client.Head("/shared");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(sharedBody().size()));
  EXPECT_TRUE(head->body.empty());
  auto got = client.Get("/shared");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_TRUE(got->body == sharedBody()) << got->body.size() << " bytes";
  client.stop();
  // The guard only bounds a daemon that keeps them for ever; letting them go takes moments.
  std::unique_lock lock(mutex);
  EXPECT_TRUE(letGo.wait_for(lock, kGuard, [this] { return sharedLetGo == 2; }))
      << "the daemon let the bytes of both answers go once sent: " << sharedLetGo;
  EXPECT_TRUE(sharedBytes.expired());
}

TEST_F(HttpDaemonTest, ConnectionsFromOnePeerAreCappedButNotThoseOfThisMachinesLoopback) {
  HttpLimits limits;
  limits.connectionsPerPeer = 4;
  limits.headDeadline = 600s;
  limits.idleSeconds = 600;
  start(limits);
  std::vector<int> other;
  for (int i = 0; i < 6; ++i) other.push_back(connect("127.0.0.2"));
  // The two over the cap are ended as soon as they are accepted; four stay. Which two
  // depends on the order in which the daemon's threads accept them, not on connect order.
  std::vector<pollfd> watched;
  for (const int fd : other) watched.push_back({fd, POLLIN, 0});
  int endedCount = 0;
  const auto guard = std::chrono::steady_clock::now() + kGuard;
  while (endedCount < 2 && std::chrono::steady_clock::now() < guard) {
    if (::poll(watched.data(), watched.size(), 1000) <= 0) continue;
    for (auto& w : watched) {
      if (w.fd >= 0 && w.revents != 0 && endedByServer(w.fd, 0ms)) {
        w.fd = -1;  // poll skips it from now on
        ++endedCount;
      }
    }
  }
  EXPECT_EQ(endedCount, 2);
  // The other four are served: each answers a request.
  for (size_t i = 0; i < other.size(); ++i) {
    if (watched[i].fd < 0) continue;
    ASSERT_TRUE(sendAll(other[i], "GET /x HTTP/1.1\r\nHost: a\r\n\r\n")) << i;
    EXPECT_EQ(readStatus(other[i]), 200) << i;
  }
  // This machine's own browser is not capped.
  std::vector<int> own;
  for (int i = 0; i < 8; ++i) own.push_back(connect());
  const int last = own.back();
  ASSERT_TRUE(sendAll(last, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n"));
  EXPECT_EQ(readStatus(last), 200);
}

// The descriptors this process holds open.
long openDescriptors() {
  std::error_code failed;
  std::filesystem::directory_iterator entries("/proc/self/fd", failed);
  return failed ? -1 : static_cast<long>(std::distance(entries, std::filesystem::directory_iterator()));
}

// Whether the descriptors this process holds come back to `idle` within kGuard: every
// connection the daemon held is closed (its count given back: it is closed after its
// close notice).
bool backToIdle(long idle) {
  const auto guard = std::chrono::steady_clock::now() + kGuard;
  while (openDescriptors() != idle) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// More connections than the daemon has room for, from this machine's loopback (under the
// total cap alone) and from five other addresses (each under the cap of a peer too, all
// five together over the total), opened one after another and at once, silent and with
// requests, round after round. A connection over the total cap waits in the listen queue
// and is answered; one over its peer's is ended at once, unanswered; each one closed
// gives its place back. Nothing is left behind: the descriptors come back to their idle
// count, and the stop returns. (A count of open connections that never fell would make
// the connection after the cap wait for ever, or, for a peer, end unanswered; a daemon
// that met its library's own connection limit would stop serving, its threads stuck.)
TEST_F(HttpDaemonTest, ConnectionsOverTheCapsWaitOrAreEndedAndGiveTheirPlaceBackOnceClosed) {
  HttpLimits limits;
  limits.threads = 4;
  limits.connections = 8;
  limits.connectionsPerPeer = 2;
  start(limits);
  const long idle = openDescriptors();
  const std::string get = "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  struct Row {
    const char* name;
    std::vector<const char*> sources;  // nullptr: 127.0.0.1
    size_t cap;                        // what a source may have open at once
    size_t silent, asking;             // a burst's connections per source
  };
  const std::vector<Row> rows = {
      {"127.0.0.1", {nullptr}, limits.connections, 200, 100},
      {"five other addresses", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"},
       limits.connectionsPerPeer, 40, 20},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // One after another, three times the cap from each source, each closed before the
    // next (and closed by the daemon too: its descriptor is back).
    for (const char* from : row.sources) {
      for (size_t i = 0; i < 3 * row.cap; ++i) {
        const int fd = webtest::connectTo(port, from);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, get));
        const int status = readStatus(fd);
        ::close(fd);
        ASSERT_EQ(status, 200) << "connection " << i + 1 << " from " << (from ? from : "127.0.0.1");
        ASSERT_TRUE(backToIdle(idle)) << openDescriptors() << " descriptors open, " << idle << " when idle";
      }
    }
    // At once, from every source together.
    const auto fromAll = [&](size_t perSource, const std::string& request) {
      std::vector<std::future<std::vector<int>>> sent;
      for (const char* from : row.sources) {
        sent.push_back(std::async(std::launch::async, [&, from] {
          return webtest::burst(port, perSource, request, kGuard, from);
        }));
      }
      std::vector<std::vector<int>> outcomes;
      for (auto& each : sent) outcomes.push_back(each.get());
      return outcomes;
    };
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      for (const auto& silent : fromAll(row.silent, "")) {
        EXPECT_EQ(std::count(silent.begin(), silent.end(), 0), static_cast<long>(silent.size())) << "all connected";
      }
      ASSERT_TRUE(backToIdle(idle)) << openDescriptors() << " descriptors open, " << idle << " when idle";
      for (const auto& asking : fromAll(row.asking, get)) {
        const auto answered = std::count(asking.begin(), asking.end(), 200);
        const auto ended = std::count(asking.begin(), asking.end(), 0);
        EXPECT_EQ(answered + ended, static_cast<long>(asking.size())) << "every request answered or ended at once";
        if (row.cap == limits.connections) {
          EXPECT_EQ(answered, static_cast<long>(asking.size())) << "waiting ones are answered";
        } else {
          EXPECT_GE(answered, static_cast<long>(row.cap)) << "a peer's first connections are answered";
        }
      }
      ASSERT_TRUE(backToIdle(idle)) << openDescriptors() << " descriptors open, " << idle << " when idle";
    }
  }
  EXPECT_TRUE(stopReturns());
}

// A client that sends one byte of `text` every `pace` until the server ends the connection
// or the text runs out; true when the server ended it.
bool trickle(int fd, const std::string& text, std::chrono::milliseconds pace) {
  for (char c : text) {
    if (!sendAll(fd, std::string(1, c))) return true;
    if (endedByServer(fd, pace)) return true;
  }
  return false;
}

TEST_F(HttpDaemonTest, AHeadOrBodyThatTricklesInIsCutOffThoughTheConnectionIsNeverSilent) {
  HttpLimits limits;
  limits.idleSeconds = 600;
  limits.headDeadline = 3s;
  limits.bodyGrace = 3s;
  limits.bodyBytesPerSecond = 100;
  start(limits);
  // At 10 bytes a second, a head of 600 bytes and a body of 600 bytes would each take a
  // minute, and the deadlines end them after a few seconds. The client pauses a tenth of a
  // second between bytes: a daemon that counted its deadlines from the last byte (silence)
  // would let them run out only if a busy machine held the client thirty times as long.
  const int slowHead = connect();
  EXPECT_TRUE(trickle(slowHead, head("X-Pad: " + std::string(600, 'a')), 100ms));
  const int slowBody = connect();
  ASSERT_TRUE(sendAll(slowBody, head("Content-Length: 1000\r\n\r\n")));
  EXPECT_TRUE(trickle(slowBody, std::string(600, 'b'), 100ms));
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpDaemonTest, AnAnswerKeptForLaterHoldsNoThreadAndTheStopGivesItOne) {
  HttpLimits limits;
  limits.threads = 1;
  limits.idleSeconds = 600;
  start(limits);
  const std::string later = "GET /later HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string now = "GET /now HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int waiting = connect();
  ASSERT_TRUE(sendAll(waiting, later));
  auto first = nextKept();
  ASSERT_TRUE(first) << "the daemon kept the request";
  // The daemon's one thread is free for others while the answer is kept.
  const int other = connect();
  ASSERT_TRUE(sendAll(other, now));
  EXPECT_EQ(readStatus(other), 200);
  httplib::Response answer;
  answer.status = 202;
  EXPECT_TRUE(first->send(answer));
  EXPECT_FALSE(first->send(answer)) << "answered once";
  EXPECT_EQ(readStatus(waiting), 202);

  // One still kept when the daemon stops is answered 503, not cut off.
  const int stopped = connect();
  ASSERT_TRUE(sendAll(stopped, later));
  auto second = nextKept();
  ASSERT_TRUE(second) << "the daemon kept the request";
  daemon->stop();
  EXPECT_EQ(readStatus(stopped), 503);
  EXPECT_FALSE(second->send(answer));
}

// A request that waits unread while the daemon's one thread is busy with another is not
// taken for a client too slow or silent: it is answered once the thread is free, however
// far past the deadlines. A connection that stays silent is still ended at the head
// deadline meanwhile.
TEST_F(HttpDaemonTest, ARequestLeftUnreadWhileTheDaemonIsBusyIsAnsweredPastItsDeadlines) {
  HttpLimits limits;
  limits.threads = 1;
  limits.headDeadline = 1s;
  limits.idleSeconds = 1;
  start(limits);
  // The daemon starts connections in the order they came: these two before the busy one
  // holds its thread.
  const int prompt = connect();
  const int silent = connect();
  const int busy = connect();
  ASSERT_TRUE(sendAll(busy, "GET /hold HTTP/1.1\r\nHost: a\r\n\r\n"));
  ASSERT_TRUE(threadHeld());
  ASSERT_TRUE(sendAll(prompt, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n"));
  EXPECT_TRUE(endedByServer(silent, std::chrono::duration_cast<std::chrono::milliseconds>(kGuard)))
      << "the silent one is ended at its deadline, the thread busy or not";
  std::this_thread::sleep_for(3s);  // the span past both deadlines, not a wait for an event
  letGoOfTheThread();
  EXPECT_EQ(readStatus(busy), 200);
  EXPECT_EQ(readStatus(prompt), 200) << "the request that waited unread is answered";
}

// While it stands, this process has no descriptor free: its limit on open files is lowered
// to a little above the descriptors it holds and the rest are taken. free() (or the end of
// its life) gives them back and restores the limit. full() tells whether it stands.
class FullDescriptorTable {
 public:
  FullDescriptorTable() {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
      fault_ = std::string("getrlimit: ") + std::strerror(errno);
      return;
    }
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0) {
      fault_ = std::string("open: ") + std::strerror(errno);
      return;
    }
    taken_.push_back(lowest);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(lowest) + 64);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
      fault_ = std::string("setrlimit: ") + std::strerror(errno);
      return;
    }
    for (int fd; (fd = ::fcntl(lowest, F_DUPFD_CLOEXEC, 0)) >= 0;) taken_.push_back(fd);
    if (errno != EMFILE) fault_ = std::string("taking the descriptors ended with: ") + std::strerror(errno);
  }
  ~FullDescriptorTable() { free(); }
  FullDescriptorTable(const FullDescriptorTable&) = delete;
  FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

  // Success when no descriptor can be had now (the next one is refused for want of one).
  ::testing::AssertionResult full() {
    if (!fault_.empty()) return ::testing::AssertionFailure() << "the table was not filled: " << fault_;
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      taken_.push_back(fd);
      return ::testing::AssertionFailure() << "descriptor " << fd << " was still free";
    }
    if (errno != EMFILE) {
      return ::testing::AssertionFailure() << "a descriptor was refused, not for want of one: " << std::strerror(errno);
    }
    return ::testing::AssertionSuccess();
  }
  // Gives one descriptor back, for the caller to take.
  void freeOne() {
    if (taken_.empty()) return;
    ::close(taken_.back());
    taken_.pop_back();
  }
  void free() {
    for (const int fd : taken_) ::close(fd);
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
  std::string fault_;  // why the table could not be filled
};

// The CPU time this process has used, all its threads.
std::chrono::duration<double> cpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return std::chrono::duration<double>(seconds(usage.ru_utime) + seconds(usage.ru_stime));
}

TEST_F(HttpDaemonTest, AConnectionThatFindsNoDescriptorWaitsWithoutSpinningAndIsServedOnceOneIsFree) {
  start({});
  FullDescriptorTable full;
  full.freeOne();
  const int waiting = connect();
  ASSERT_GE(waiting, 0);
  ASSERT_TRUE(full.full()) << "the connection took the last descriptor";
  ASSERT_TRUE(sendAll(waiting, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n"));
  // The daemon cannot accept it now; waiting for a descriptor costs next to nothing.
  const auto before = cpuTime();
  std::this_thread::sleep_for(1s);  // the span measured, not a wait for an event
  const auto used = cpuTime() - before;
  full.free();
  EXPECT_LT(used.count(), 0.1) << "CPU seconds used in 1 s while a connection waited for a descriptor";
  EXPECT_EQ(readStatus(waiting), 200);
}

}  // namespace
}  // namespace web
