#pragma once

// A measurement service on the loopback interface for tests: HTTPS (cpp-httplib) on
// 127.0.0.1 with an authority and server certificate made at run time; the client trusts
// it through caFile(). It keeps every request (method, path, query, headers, body) and
// answers each from a script per route, a route being a method and an exact path:
// scripted answers are used once each, in order, then the route's default answer
// (404 with no body where none was set). Out of the box POST "/a" takes batches: it
// refuses a Content-Encoding (415), decodes the body with the independent wire reader
// (400 when it does not decode) and answers 204. A user adds routes of its own, e.g.
// setDefault("POST", "/sdk-exp", {200, {}, gzipBody}).
//
// An answer can also wait at a gate the test opens (instead of any delay), stall while
// reading the request body, or stall half-way through its body (the connection is then
// cut). closePort() makes every connection be refused until reopenPort().
//
// Acceptance: an event (int64 parameter "n") counts as accepted when the service has
// written a whole 200 or 204 answer to the batch that holds it.
//
// Thread-safe. The destructor opens every gate and stops the server.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/analytics/engine/WireFormat.h"

// The HTTPS side lives in MeasurementService.cpp, so the tests that use the service do not
// compile the HTTP library.
namespace httplib {
struct Request;
struct Response;
class ContentReader;
class SSLServer;
}  // namespace httplib

namespace testsupport {
struct LoopbackCertificates;
}  // namespace testsupport

namespace analytics::testing {

// Closed until open(); waiters return at once after. Counts the threads that reached it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    ++reached_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  // Whether some thread reached the gate within `timeout` (a bound for a broken test, not
  // a pace).
  bool waitUntilReached(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return reached_ > 0; });
  }
  int reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int reached_ = 0;
};

struct Answer {
  Answer() = default;
  explicit Answer(int status, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {})
      : status(status), headers(std::move(headers)), body(std::move(body)) {}

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Answers only once this gate opens.
  std::shared_ptr<Gate> holdBeforeAnswer;
  // Reads the first part of the request body, then waits here; the connection is then cut.
  std::shared_ptr<Gate> stallReadingBody;
  // Sends the head and half the body, then waits here; the connection is then cut.
  std::shared_ptr<Gate> stallMidAnswer;
  // Called on the server's thread with the size of each part of the request body as it
  // arrives, in place of keeping it: the request is recorded without a body and a batch
  // is not decoded (a benchmark measures the sender's memory while it is read).
  std::function<void(size_t length)> readingBody;
};

// Orders header names as HTTP compares them: without regard to case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
      return std::tolower(x) < std::tolower(y);
    });
  }
};

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> query;
  std::multimap<std::string, std::string, HeaderNameLess> headers;
  std::string body;
  int status = 0;          // what the service answered (0: nothing yet)
  bool completed = false;  // the whole answer was written
  std::optional<wire::Message> batch;  // POST "/a": the decoded batch
  std::string decodeError;

  std::optional<std::string> header(const std::string& name) const {
    auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> parameter(const std::string& name) const {
    auto found = query.find(name);
    if (found == query.end()) return std::nullopt;
    return found->second;
  }
};

class MeasurementService {
 public:
  static constexpr const char* kUploadPath = "/a";

  MeasurementService();
  ~MeasurementService();
  MeasurementService(const MeasurementService&) = delete;
  MeasurementService& operator=(const MeasurementService&) = delete;

  // "https://127.0.0.1:<port>", the base address the library is given.
  std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // The authority's PEM file, for the client's trusted authorities.
  const std::string& caFile() const;
  static std::string configPath(const std::string& appID) { return "/config/app/" + appID; }

  // --- The script.
  void script(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    auto& route = routes_[{method, path}];
    for (auto& answer : answers) route.scripted.push_back(std::move(answer));
  }
  void setDefault(const std::string& method, const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    routes_[{method, path}].fallback = std::move(answer);
  }

  // --- The port.
  // Stops listening: connections are refused until reopenPort.
  void closePort() { stopServer(); }
  void reopenPort() { start(port_); }

  // --- What was received.
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<ReceivedRequest> requestsTo(const std::string& method, const std::string& path) const {
    std::vector<ReceivedRequest> found;
    for (auto& request : requests()) {
      if (request.method == method && request.path == path) found.push_back(std::move(request));
    }
    return found;
  }
  std::vector<ReceivedRequest> uploads() const { return requestsTo("POST", kUploadPath); }
  // How often each event number was accepted.
  std::map<int64_t, int> acceptances() const {
    std::lock_guard lock(mutex_);
    return acceptances_;
  }
  // The event numbers of each accepted batch, in the order they were accepted.
  std::vector<std::vector<int64_t>> acceptedBatches() const {
    std::lock_guard lock(mutex_);
    return acceptedBatches_;
  }
  // Waits until `condition` (called under the service's lock, with the requests so far)
  // holds; false after `timeout`, a bound for a broken test rather than a pace.
  bool waitFor(const std::function<bool(const std::vector<ReceivedRequest>&)>& condition,
               std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(requests_); });
  }
  // Waits until `condition` holds for the acceptances (called under the service's lock);
  // false after `timeout`, a bound for a broken test rather than a pace.
  bool waitForAcceptances(const std::function<bool(const std::map<int64_t, int>&)>& condition,
                          std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(acceptances_); });
  }
  // Waits until `count` requests have been answered in full or cut.
  bool waitForFinishedRequests(size_t count, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_ >= count; });
  }
  // Waits until every connection the service accepted has ended, so that all a client
  // sent before it went away (a killed process, a program that exited) is recorded and
  // answered: a request is recorded only once its whole body is read, long after the
  // client sent it. The count starts at the accept, before TLS and the request's head.
  // False after `timeout`, a bound for a broken client or server, not a pace.
  bool waitUntilConnectionsEnded(std::chrono::seconds timeout = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connectionsEnded_ == connectionsAccepted_; });
  }
  // The connections accepted and not ended yet.
  size_t openConnections() const {
    std::lock_guard lock(mutex_);
    return connectionsAccepted_ - connectionsEnded_;
  }
  // Waits until the service has accepted `count` connections in all, ended or not; false
  // after `timeout`, a bound for a broken test rather than a pace.
  bool waitForAcceptedConnections(size_t count, std::chrono::seconds timeout = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connectionsAccepted_ >= count; });
  }

 private:
  struct Route {
    std::vector<Answer> scripted;  // front first
    std::optional<Answer> fallback;
  };

  Answer nextAnswer(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = routes_.find({method, path});
    Answer answer{404};
    if (found != routes_.end()) {
      if (!found->second.scripted.empty()) {
        answer = std::move(found->second.scripted.front());
        found->second.scripted.erase(found->second.scripted.begin());
      } else if (found->second.fallback) {
        answer = *found->second.fallback;
      }
    }
    for (const auto& gate : {answer.holdBeforeAnswer, answer.stallReadingBody, answer.stallMidAnswer}) {
      if (gate) gates_.push_back(gate);
    }
    return answer;
  }

  // Keeps a request; `written` is set once its whole answer has gone out, and the server's
  // logger (called after the answer's last write, or its failure) finishes it.
  size_t record(const httplib::Request& req, ReceivedRequest request, std::shared_ptr<std::atomic<bool>> written);
  void logged(const httplib::Request& req);
  void update(size_t index, const std::function<void(ReceivedRequest&)>& change) {
    std::lock_guard lock(mutex_);
    change(requests_[index]);
    changed_.notify_all();
  }

  // Called once the answer has been written (or not).
  void finish(size_t index, bool written) {
    std::lock_guard lock(mutex_);
    auto& request = requests_[index];
    request.completed = written;
    ++finished_;
    if (written && request.path == kUploadPath && request.method == "POST" &&
        (request.status == 200 || request.status == 204) && request.batch) {
      auto numbers = wire::eventNumbers(*request.batch);
      for (int64_t n : numbers) ++acceptances_[n];
      acceptedBatches_.push_back(std::move(numbers));
    }
    changed_.notify_all();
  }

  void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);

  // The server's task queue calls these around each connection's task (the accept hands
  // the task over; the task ends once the socket is closed).
  void connectionAccepted() {
    std::lock_guard lock(mutex_);
    ++connectionsAccepted_;
    changed_.notify_all();
  }
  void connectionEnded() {
    std::lock_guard lock(mutex_);
    ++connectionsEnded_;
    changed_.notify_all();
  }

  void start(int port);

  void stopServer();

  void stop() {
    {
      std::lock_guard lock(mutex_);
      for (const auto& gate : gates_) gate->open();
    }
    stopServer();
  }

  std::unique_ptr<testsupport::LoopbackCertificates> certificates_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<std::shared_ptr<Gate>> gates_;
  std::vector<ReceivedRequest> requests_;
  std::map<const httplib::Request*, std::pair<size_t, std::shared_ptr<std::atomic<bool>>>> inFlight_;
  size_t finished_ = 0;
  size_t connectionsAccepted_ = 0;
  size_t connectionsEnded_ = 0;
  std::map<int64_t, int> acceptances_;
  std::vector<std::vector<int64_t>> acceptedBatches_;
};

}  // namespace analytics::testing
