/*
 * Drives ZUZNetwork against loopback HTTPS servers, whose certificates come from a test authority
 * made once per suite, and against a scripted TLS peer, and checks what reaches each completion.
 * Outcome records one request's completion, and its wait() demands exactly one call, on the queue
 * the request named. Route handlers count hits per path under the fixture's mutex, and /slow and
 * /a block on its condition variable until the test releases them, so timing follows the test and
 * not the machine. Each test gets a fresh client that accepts the test authority's file, logs to
 * RecordingLogger and runs in debug mode.
 */
#include "platform/vorareutilities/ZUZNetwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "tests/platform/vorareutilities/LoopbackTLS.h"
#include "tests/support/ScriptedTLSPeer.h"

namespace vorare {
namespace {

using testing::Identity;
using testing::LoopbackServer;
using testing::makeIdentity;
using testing::PemFile;

// What one request's completion received, and how often it ran on which queue.
struct Outcome {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  // Starts true and is ANDed on each call, so one call off the given queue leaves it false for
  // good.
  bool onGivenQueue = true;
  std::optional<ZUZHTTPURLResponse> response;
  std::vector<uint8_t> body;
  std::optional<foundation::Error> error;

  ZUZNetwork::CompletionHandler handler(std::shared_ptr<dispatch::Queue> queue) {
    // The handler captures this, so the Outcome must live until its completion has run; calling
    // wait() before the Outcome leaves scope ensures that.
    return [this, queue](std::optional<ZUZHTTPURLResponse> r, std::vector<uint8_t> b,
                         std::optional<foundation::Error> e) {
      std::lock_guard lock(mutex);
      ++calls;
      onGivenQueue = onGivenQueue && queue->isCurrent();
      response = std::move(r);
      body = std::move(b);
      error = std::move(e);
      cv.notify_all();
    };
  }
  // Waits for the first call (within a minute, a bound for a broken client, not a pace),
  // then for every transfer to end, so a second call would show.
  void wait() {
    {
      std::unique_lock lock(mutex);
      // A failed ASSERT returns only from wait(), skipping the count checks below, and the test
      // itself goes on.
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return calls > 0; }));
    }
    dispatch::runUntilIdle();
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onGivenQueue);
  }
  std::string bodyText() const { return std::string(body.begin(), body.end()); }
};

// Keeps every log line the client sends under a mutex; lines() returns a copy, so a test can scan
// it while more lines arrive.
class RecordingLogger : public ZUZNetworkLoggerDelegate {
 public:
  using ZUZNetworkLoggerDelegate::ZUZNetwork_logWithLevel;
  void ZUZNetwork_logWithLevel(int level, int code, const std::string& message,
                               const std::vector<foundation::PlistValue>&) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, code, message});
  }
  struct Line {
    int level;
    int code;
    std::string message;
  };
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// One test authority, a trusted server certificate for 127.0.0.1, and a running HTTPS
// server whose handlers count their hits.
class ZUZNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    authority_ = new Identity(makeIdentity("Tallify Test CA", nullptr, ""));
    serverIdentity_ = new Identity(makeIdentity("127.0.0.1", authority_, "IP:127.0.0.1"));
    caFile_ = new PemFile(authority_->cert.get());
  }
  static void TearDownTestSuite() {
    // Freed in the reverse order of creation, the authority last, since the others were made from
    // it.
    delete caFile_;
    delete serverIdentity_;
    delete authority_;
  }

  void SetUp() override {
    // An empty host would give nullptr, as the reachability test shows; a fresh client per test
    // keeps caps, time-outs and options from carrying over between tests.
    network_ = ZUZNetwork::initWithReachabilityHost("measure.example");
    ASSERT_NE(network_, nullptr);
    // The second field allows plain HTTP to loopback; it starts off here, so only HTTPS works
    // until a test turns it on.
    network_->setTestOptions({caFile_->path(), false});
    network_->setLoggerDelegate(logger_);
    network_->setIsDebugModeEnabled(true);
  }
  // Runs queued work to the end, so no queued completion runs once the test body's Outcomes are
  // gone.
  void TearDown() override { dispatch::runUntilIdle(); }

  // Routes every test server shares; `hits` counts requests per path.
  void addRoutes(httplib::Server& server) {
    // The captured digits set the status; each answer echoes If-Modified-Since and sets X-Multi
    // twice, which the client must join as "a, b".
    server.Get(R"(/status/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      count(request.path);
      int status = std::stoi(request.matches[1]);
      response.status = status;
      response.set_header("X-Echo-Since", request.get_header_value("If-Modified-Since"));
      response.set_header("Last-Modified", "Wed, 01 Jan 2025 00:00:00 GMT");
      response.set_header("X-Multi", "a");
      response.set_header("X-Multi", "b");
      // 204 and 304 answers carry no body in HTTP, so none is set.
      if (status != 204 && status != 304) response.set_content("body " + std::to_string(status), "text/plain");
    });
    server.Get("/redirect", [this](const httplib::Request& request, httplib::Response& response) {
      count(request.path);
      // A 302 to /target; hits("/target") staying 0 shows the client did not follow it.
      response.set_redirect("/target", 302);
    });
    server.Get("/target", [this](const httplib::Request& request, httplib::Response& response) {
      count(request.path);
      response.set_content("target", "text/plain");
    });
    // Answers of 5,000 bytes, to a GET or a POST, with their length declared or streamed.
    auto big = [this](const httplib::Request& request, httplib::Response& response) {
      count(request.path);
      response.set_header("X-Echo", "big");
      response.set_content(std::string(5000, 'x'), "text/plain");
    };
    auto streamed = [this](const httplib::Request& request, httplib::Response& response) {
      count(request.path);
      response.set_header("X-Echo", "streamed");
      // Chunked, with no Content-Length, so the client learns the size only by counting five
      // 1000-byte chunks; a failed write, such as after the client has hung up, stops the
      // provider.
      response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        std::string chunk(1000, 'y');
        for (int i = 0; i < 5; ++i) {
          if (!sink.write(chunk.data(), chunk.size())) return false;
        }
        sink.done();
        return true;
      });
    };
    server.Get("/big", big);
    server.Post("/big", big);
    server.Get("/streamed", streamed);
    server.Post("/streamed", streamed);
    // Answers only once the test lets it (releaseSlow): a client's time-out ends the
    // request first, however slowly the machine runs. (Here and at /a the minute bounds
    // only a test that never lets go.)
    server.Get("/slow", [this](const httplib::Request& request, httplib::Response& response) {
      count(request.path);
      {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::minutes(1), [&] { return releaseSlow_; });
      }
      response.set_content("late", "text/plain");
    });
    server.Post("/a", [this](const httplib::Request& request, httplib::Response& response) {
      count(request.path);
      {
        std::unique_lock lock(mutex_);
        // Records the body and signals arrival before blocking, so the test can see the upload
        // while it is still in flight.
        postBodies_.push_back(request.body);
        postArrived_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::minutes(1), [&] { return releasePost_; });
      }
      // 204, so there is no body to read after the upload.
      response.status = 204;
    });
  }
  void count(const std::string& path) {
    std::lock_guard lock(mutex_);
    ++hits_[path];
  }
  // operator[] makes an unseen path read 0.
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // Routes are added before start, so they are in place before any connection.
  std::unique_ptr<LoopbackServer> startTLS(const Identity& identity) {
    auto server = std::make_unique<LoopbackServer>(identity);
    addRoutes(server->server());
    server->start();
    return server;
  }
  // Gives 0 when there is no error, so tests can compare codes without first checking the
  // optional.
  int64_t errorCode(const Outcome& outcome) { return outcome.error ? outcome.error->code : 0; }

  static Identity* authority_;
  static Identity* serverIdentity_;
  static PemFile* caFile_;
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
  std::shared_ptr<ZUZNetwork> network_;
  std::shared_ptr<dispatch::Queue> queue_ = dispatch::Queue::serial("network-test");
  std::mutex mutex_;
  // mutex_ and cv_ guard hits_, postBodies_ and the three flags, which both the route handlers and
  // the test body touch.
  std::condition_variable cv_;
  std::map<std::string, int> hits_;
  std::vector<std::string> postBodies_;
  bool postArrived_ = false;
  bool releasePost_ = false;
  bool releaseSlow_ = false;
};

Identity* ZUZNetworkTest::authority_ = nullptr;
Identity* ZUZNetworkTest::serverIdentity_ = nullptr;
PemFile* ZUZNetworkTest::caFile_ = nullptr;

TEST_F(ZUZNetworkTest, StatusesHeadersAndBodiesReachTheCaller) {
  auto server = startTLS(*serverIdentity_);
  // Covers a plain 200, the bodiless 204 and 304, and 4xx and 5xx statuses, each of which must
  // come back as a response, not an error.
  for (int status : {200, 204, 304, 404, 429, 503}) {
    SCOPED_TRACE(status);
    Outcome outcome;
    auto session = network_->getURL(server->url("https", "/status/" + std::to_string(status)),
                                    {{"If-Modified-Since", "Tue, 31 Dec 2024 10:00:00 GMT"}}, queue_,
                                    false, outcome.handler(queue_));
    EXPECT_FALSE(session.empty());
    outcome.wait();
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, status);
    const auto& fields = outcome.response->allHeaderFields;
    // Lookups in lower, upper and original case all succeed, so the header map compares names
    // without regard to case.
    EXPECT_EQ(fields.at("last-modified"), "Wed, 01 Jan 2025 00:00:00 GMT");
    EXPECT_EQ(fields.at("X-ECHO-SINCE"), "Tue, 31 Dec 2024 10:00:00 GMT");
    // The two X-Multi fields arrive as one value, joined with a comma and a space.
    EXPECT_EQ(fields.at("x-multi"), "a, b");
    EXPECT_EQ(outcome.bodyText(), status == 204 || status == 304 ? "" : "body " + std::to_string(status));
  }
  EXPECT_EQ(kZUZNetworkHTTPStatusCodeCannotAcceptTraffic, 429);
}

TEST_F(ZUZNetworkTest, APostCarriesItsPayloadAndCountsAsAnUploadWhileInFlight) {
  auto server = startTLS(*serverIdentity_);
  EXPECT_FALSE(network_->hasUploadInProgress());
  Outcome outcome;
  // The POST no longer counts by the time its completion runs, so the completion can
  // start the next upload at once.
  std::atomic<bool> inProgressAtCompletion{true};
  auto record = outcome.handler(queue_);
  // The payload holds a zero byte and 255, so the server's copy checks that no byte is dropped or
  // cut at a NUL.
  auto session = network_->postURL(
      server->url("https", "/a"), {1, 2, 0, 255}, queue_, true,
      [&, record](std::optional<ZUZHTTPURLResponse> response, std::vector<uint8_t> body,
                  std::optional<foundation::Error> error) {
        // Read inside the completion, while it runs on queue_.
        inProgressAtCompletion = network_->hasUploadInProgress();
        record(std::move(response), std::move(body), std::move(error));
      });
  EXPECT_FALSE(session.empty());
  {
    std::unique_lock lock(mutex_);
    // The route blocks once the body is in, so the upload is still in flight at the next check.
    ASSERT_TRUE(cv_.wait_for(lock, std::chrono::minutes(1), [&] { return postArrived_; }));
  }
  EXPECT_TRUE(network_->hasUploadInProgress());
  {
    std::lock_guard lock(mutex_);
    releasePost_ = true;
    cv_.notify_all();
  }
  outcome.wait();
  EXPECT_FALSE(inProgressAtCompletion);
  EXPECT_FALSE(network_->hasUploadInProgress());
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->statusCode, kZUZNetworkHTTPStatusNoContent);
  ASSERT_EQ(postBodies_.size(), 1u);
  EXPECT_EQ(postBodies_[0], std::string("\x01\x02\x00\xff", 4));
}

TEST_F(ZUZNetworkTest, ARedirectIsNotFollowed) {
  auto server = startTLS(*serverIdentity_);
  Outcome outcome;
  network_->getURL(server->url("https", "/redirect"), {}, queue_, false, outcome.handler(queue_));
  outcome.wait();
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->statusCode, 302);
  // The Location field reaches the caller as the server sent it.
  EXPECT_EQ(outcome.response->allHeaderFields.at("Location"), "/target");
  EXPECT_EQ(hits("/target"), 0);
}

TEST_F(ZUZNetworkTest, PeersThatDoNotCheckOutAreRefused) {
  Identity strangerCA = makeIdentity("Stranger CA", nullptr, "");
  struct Case {
    const char* what;
    Identity identity;
  };
  Case cases[] = {
      {"unknown authority", makeIdentity("127.0.0.1", &strangerCA, "IP:127.0.0.1")},
      {"wrong name", makeIdentity("other.example", authority_, "DNS:other.example")},
      {"expired", makeIdentity("127.0.0.1", authority_, "IP:127.0.0.1", -7200, -3600)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = startTLS(c.identity);
    Outcome outcome;
    network_->getURL(server->url("https", "/status/200"), {}, queue_, false, outcome.handler(queue_));
    outcome.wait();
    EXPECT_FALSE(outcome.response);
    EXPECT_EQ(errorCode(outcome), kZUZNetworkErrorTLS);
    // hits_ persists across cases, so 0 here means no case's request reached a route; the
    // handshake fails first.
    EXPECT_EQ(hits("/status/200"), 0);
  }
}

TEST_F(ZUZNetworkTest, RequestsThatMayNotStartStillCompleteOnceWithAnEmptySession) {
  LoopbackServer plain;
  addRoutes(plain.server());
  plain.start();
  struct Case {
    std::string url;
    bool allowLoopbackHTTP;
  };
  // Each row must be refused before any connection: plain HTTP without the option, HTTP to a host
  // other than loopback, other schemes, and malformed or empty URLs.
  const Case cases[] = {
      {plain.url("http", "/status/200"), false},      // plain HTTP without the test option
      {"http://measure.example/status/200", true},  // the option is for loopback only
      {"ftp://127.0.0.1/x", true},
      {"file:///etc/passwd", true},
      {"not a url", true},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    network_->setTestOptions({caFile_->path(), c.allowLoopbackHTTP});
    Outcome get;
    // A refused request returns an empty session identifier yet still calls its completion, once,
    // on the given queue.
    EXPECT_EQ(network_->getURL(c.url, {}, queue_, false, get.handler(queue_)), "");
    get.wait();
    EXPECT_EQ(errorCode(get), kZUZNetworkErrorInvalidRequest);
    Outcome post;
    EXPECT_EQ(network_->postURL(c.url, {1}, queue_, false, post.handler(queue_)), "");
    post.wait();
    EXPECT_EQ(errorCode(post), kZUZNetworkErrorInvalidRequest);
    // A refused POST never counts as an upload.
    EXPECT_FALSE(network_->hasUploadInProgress());
  }
  // The refused loopback request never reached the server.
  EXPECT_EQ(hits("/status/200"), 0);

  // With the test option, loopback HTTP works.
  network_->setTestOptions({caFile_->path(), true});
  Outcome allowed;
  network_->getURL(plain.url("http", "/status/200"), {}, queue_, false, allowed.handler(queue_));
  allowed.wait();
  ASSERT_TRUE(allowed.response);
  EXPECT_EQ(allowed.response->statusCode, 200);
}

TEST_F(ZUZNetworkTest, OversizeAnswersAreCutOffDeclaredOrStreamed) {
  auto server = startTLS(*serverIdentity_);
  // 4000 is below the 5000 bytes both routes send, one declaring its length and one streaming it.
  network_->setMaximumResponseBytes(4000);
  for (const char* path : {"/big", "/streamed"}) {
    SCOPED_TRACE(path);
    Outcome outcome;
    network_->getURL(server->url("https", path), {}, queue_, false, outcome.handler(queue_));
    outcome.wait();
    EXPECT_FALSE(outcome.response);
    EXPECT_TRUE(outcome.body.empty());
    // The whole answer is dropped: no response and no body, only the error.
    EXPECT_EQ(errorCode(outcome), kZUZNetworkErrorResponseTooLarge);
  }
  // Within the cap the same answer passes; the cap never rises above the hard limit.
  network_->setMaximumResponseBytes(6000);
  Outcome fits;
  network_->getURL(server->url("https", "/streamed"), {}, queue_, false, fits.handler(queue_));
  fits.wait();
  EXPECT_EQ(fits.body.size(), 5000u);
}

// A POST that keeps its answer's body has the cap; one that ignores it gets the status and
// the header fields whatever the size, and an empty body.
TEST_F(ZUZNetworkTest, APostIgnoringItsAnswersBodyGetsTheStatusPastTheCap) {
  auto server = startTLS(*serverIdentity_);
  network_->setMaximumResponseBytes(4000);
  for (const char* path : {"/big", "/streamed"}) {
    for (ZUZAnswerBody answerBody : {ZUZAnswerBody::kKept, ZUZAnswerBody::kIgnored}) {
      const bool kept = answerBody == ZUZAnswerBody::kKept;
      SCOPED_TRACE(std::string(path) + (kept ? ", body kept" : ", body ignored"));
      Outcome outcome;
      network_->postURL(server->url("https", path), {1}, queue_, false, answerBody, outcome.handler(queue_));
      outcome.wait();
      EXPECT_TRUE(outcome.body.empty());
      if (kept) {
        EXPECT_FALSE(outcome.response);
        EXPECT_EQ(errorCode(outcome), kZUZNetworkErrorResponseTooLarge);
      } else {
        ASSERT_TRUE(outcome.response) << (outcome.error ? outcome.error->description() : "");
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.response->statusCode, kZUZNetworkHTTPStatusOK);
        // path + 1 skips the slash, so "/big" expects X-Echo "big".
        EXPECT_EQ(outcome.response->allHeaderFields.at("X-Echo"), path + 1);
      }
      EXPECT_FALSE(network_->hasUploadInProgress());
    }
  }
}

// A POST that ignores its answer's body ends as soon as the final head is in, whatever the
// peer does next, and passes over an interim 100 Continue head; one that keeps the body
// still waits for it, within its time-out, and a cut before it is an error. The 10 s
// time-out of the first rows is never waited on (it only bounds a broken client); the 3 s
// of the last row is, and leaves the peer room to read the request on a loaded machine.
TEST_F(ZUZNetworkTest, APostIgnoringItsAnswersBodyEndsWithTheFinalHead) {
  using testsupport::ScriptedTLSPeer;
  // Declares 100 body bytes the peer never sends, so only a request that ignores the body can
  // succeed.
  const std::string head = "HTTP/1.1 200 OK\r\nX-Echo: head\r\nContent-Length: 100\r\n\r\n";
  // The same head behind an interim 100 Continue head with its own X-Echo; the later check for
  // "head" shows the interim head was passed over.
  const std::string continued = "HTTP/1.1 100 Continue\r\nX-Echo: interim\r\n\r\n" + head;
  struct Case {
    const char* what;
    ScriptedTLSPeer::Reply reply;
    ZUZAnswerBody answerBody;
    double timeout;
    int64_t error;  // 0: the 200 answer
  };
  const std::vector<Case> cases = {
      {"head, stall; ignored", {head, ScriptedTLSPeer::After::kHold}, ZUZAnswerBody::kIgnored, 10, 0},
      {"head, close; ignored", {head, ScriptedTLSPeer::After::kClose}, ZUZAnswerBody::kIgnored, 10, 0},
      {"100, head, stall; ignored", {continued, ScriptedTLSPeer::After::kHold}, ZUZAnswerBody::kIgnored, 10, 0},
      {"head, close; kept", {head, ScriptedTLSPeer::After::kClose}, ZUZAnswerBody::kKept, 30,
       kZUZNetworkErrorTransferFailed},
      {"head, stall; kept", {head, ScriptedTLSPeer::After::kHold}, ZUZAnswerBody::kKept, 3, kZUZNetworkErrorTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTLSPeer peer(*serverIdentity_, {c.reply});
    // Set per row, since the client keeps the last setting.
    network_->setTimeoutInterval(c.timeout);
    Outcome outcome;
    network_->postURL(peer.baseURL() + "/a", {1, 2, 3}, queue_, false, c.answerBody, outcome.handler(queue_));
    outcome.wait();
    // The held peer is let go only after the client has finished, so a success in the stall rows
    // cannot come from the peer closing.
    peer.release();
    // Exactly one request, carrying the three payload bytes, whatever the ending.
    ASSERT_EQ(peer.received().size(), 1u);
    EXPECT_EQ(peer.received()[0].body, std::string("\x01\x02\x03"));
    EXPECT_TRUE(outcome.body.empty());
    if (c.error == 0) {
      EXPECT_FALSE(outcome.error) << outcome.error->description();
      EXPECT_TRUE(outcome.response);
      if (outcome.response) {
        EXPECT_EQ(outcome.response->statusCode, kZUZNetworkHTTPStatusOK);
        EXPECT_EQ(outcome.response->allHeaderFields.at("X-Echo"), "head");
      }
    } else {
      EXPECT_FALSE(outcome.response);
      EXPECT_EQ(errorCode(outcome), c.error);
    }
    EXPECT_FALSE(network_->hasUploadInProgress());
  }
}

// The slow peer holds its answer until the test lets it go; the client's 3 s leave it room
// to have the request on a loaded machine, so the time-out is the peer's slowness, not
// the handshake's.
TEST_F(ZUZNetworkTest, SlowAndUnreachablePeersGiveErrors) {
  auto server = startTLS(*serverIdentity_);
  network_->setTimeoutInterval(3);
  Outcome slow;
  network_->getURL(server->url("https", "/slow"), {}, queue_, false, slow.handler(queue_));
  slow.wait();
  EXPECT_EQ(hits("/slow"), 1) << "the peer had the request";
  EXPECT_EQ(errorCode(slow), kZUZNetworkErrorTimedOut);
  {
    std::lock_guard lock(mutex_);
    // Lets the blocked /slow handler finish now instead of holding its thread for up to a minute
    // while the server stops.
    releaseSlow_ = true;
    cv_.notify_all();
  }

  std::string closed = server->url("https", "/status/200");
  // Stopped and destroyed, so nothing listens at the saved URL and the POST cannot connect.
  server->stop();
  server.reset();
  network_->setTimeoutInterval(5);
  Outcome refused;
  network_->postURL(closed, {1}, queue_, false, refused.handler(queue_));
  refused.wait();
  // A refused connection is a transfer failure, not a time-out, within the 5 s.
  EXPECT_EQ(errorCode(refused), kZUZNetworkErrorTransferFailed);
  EXPECT_FALSE(network_->hasUploadInProgress());
}

TEST_F(ZUZNetworkTest, LogLinesNeverCarryTheQueryString) {
  auto server = startTLS(*serverIdentity_);
  Outcome outcome;
  // The secret sits in the query string and in a header value; no log line may carry either.
  network_->getURL(server->url("https", "/status/404?app_instance_id=SECRET"), {{"X-Key", "SECRET"}},
                   queue_, false, outcome.handler(queue_));
  outcome.wait();
  auto lines = logger_->lines();
  ASSERT_FALSE(lines.empty());
  bool sawStatus = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.message.find("SECRET"), std::string::npos) << line.message;
    EXPECT_GE(line.code, 43000);
    EXPECT_LE(line.code, 43099);
    // The status line names method, host and path, with the query cut off.
    if (line.message.find("GET 127.0.0.1/status/404 answered 404") != std::string::npos) sawStatus = true;
  }
  EXPECT_TRUE(sawStatus);
}

class CountingReachability : public ZUZNetworkReachabilityDelegate {
 public:
  void reachabilityDidChange() override { ++changes; }
  std::atomic<int> changes{0};
};

TEST(ZUZNetworkClientTest, ReachabilityToggleEmptyHostAndBackgroundSessions) {
  // An empty reachability host gives no client.
  EXPECT_EQ(ZUZNetwork::initWithReachabilityHost(""), nullptr);
  auto network = ZUZNetwork::initWithReachabilityHost("measure.example");
  auto delegate = std::make_shared<CountingReachability>();
  network->setReachabilityDelegate(delegate);
  EXPECT_TRUE(network->isNetworkConnected());
  // Setting the state it already has calls no delegate; only the two changes that follow count.
  network->setNetworkConnectedForTesting(true);  // no change, no call
  EXPECT_EQ(delegate->changes, 0);
  network->setNetworkConnectedForTesting(false);
  EXPECT_FALSE(network->isNetworkConnected());
  network->setNetworkConnectedForTesting(true);
  EXPECT_EQ(delegate->changes, 2);

  bool called = false;
  // The completion runs before the call returns, since called is checked at once.
  ZUZNetwork::handleEventsForBackgroundURLSessionID("session", [&] { called = true; });
  EXPECT_TRUE(called);
}

}  // namespace
}  // namespace vorare
