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

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/analytics/engine/WireFormat.h"
#include "tests/support/TestCertificates.h"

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
};

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> query;
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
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

  MeasurementService() {
    setDefault("POST", kUploadPath, Answer{204});
    start(0);
  }
  ~MeasurementService() { stop(); }
  MeasurementService(const MeasurementService&) = delete;
  MeasurementService& operator=(const MeasurementService&) = delete;

  // "https://127.0.0.1:<port>", the base address the library is given.
  std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // The authority's PEM file, for the client's trusted authorities.
  const std::string& caFile() const { return certificates_.authorityFile.path(); }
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
  size_t record(const httplib::Request& req, ReceivedRequest request, std::shared_ptr<std::atomic<bool>> written) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    inFlight_[&req] = {requests_.size() - 1, std::move(written)};
    changed_.notify_all();
    return requests_.size() - 1;
  }
  void logged(const httplib::Request& req) {
    size_t index = 0;
    bool written = false;
    {
      std::lock_guard lock(mutex_);
      auto found = inFlight_.find(&req);
      if (found == inFlight_.end()) return;
      index = found->second.first;
      written = found->second.second->load();
      inFlight_.erase(found);
    }
    finish(index, written);
  }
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

  void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    Answer answer = nextAnswer(req.method, req.path);
    ReceivedRequest received;
    received.method = req.method;
    received.path = req.path;
    for (const auto& [name, value] : req.params) received.query.emplace(name, value);
    for (const auto& [name, value] : req.headers) received.headers.emplace(name, value);
    if (reader) {
      bool stalled = false;
      (*reader)([&](const char* data, size_t length) {
        received.body.append(data, length);
        if (answer.stallReadingBody) {
          stalled = true;
          return false;
        }
        return true;
      });
      if (stalled) {
        record(req, std::move(received), std::make_shared<std::atomic<bool>>(false));
        answer.stallReadingBody->wait();
        // The connection is cut: a head promising a body that never comes.
        res.status = 500;
        res.set_content_provider(1, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
      }
    } else {
      received.body = req.body;
    }
    const bool isUpload = req.method == "POST" && req.path == kUploadPath;
    if (isUpload && received.header("Content-Encoding")) {
      answer = Answer{415};
    } else if (isUpload) {
      received.batch = wire::decode("MeasurementBatch", received.body, &received.decodeError);
      if (!received.batch) answer = Answer{400};
    }
    auto written = std::make_shared<std::atomic<bool>>(answer.body.empty() && !answer.stallMidAnswer);
    size_t index = record(req, std::move(received), written);
    if (answer.holdBeforeAnswer) answer.holdBeforeAnswer->wait();
    update(index, [&](ReceivedRequest& request) { request.status = answer.status; });

    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    auto stall = answer.stallMidAnswer;
    // No provider for an empty answer: the server would call one without a length until
    // it says done.
    if (answer.body.empty() && !stall) return;
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const size_t length = stall ? std::max<size_t>(body->size(), 2) : body->size();
    res.set_content_provider(
        length, "application/octet-stream",
        [body, stall, length, written](size_t offset, size_t, httplib::DataSink& sink) {
          if (stall) {
            const size_t half = length / 2;
            if (offset < half) {
              std::string part = body->substr(0, half);
              part.resize(half, '\0');
              sink.write(part.data(), part.size());
              return true;
            }
            stall->wait();
            return false;
          }
          if (offset < body->size() && sink.write(body->data() + offset, body->size() - offset)) *written = true;
          return true;
        });
  }

  void start(int port) {
    auto server = std::make_unique<httplib::SSLServer>(certificates_.server.cert.get(), certificates_.server.key.get());
    server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); });
    server->set_logger([this](const httplib::Request& req, const httplib::Response&) { logged(req); });
    server->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) { handle(req, res, &reader); });
    if (port == 0) {
      port_ = server->bind_to_any_port("127.0.0.1");
      if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
      throw std::runtime_error("cannot bind the loopback port again");
    }
    server_ = std::move(server);
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }

  void stopServer() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      for (const auto& gate : gates_) gate->open();
    }
    stopServer();
  }

  testsupport::LoopbackCertificates certificates_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<std::shared_ptr<Gate>> gates_;
  std::vector<ReceivedRequest> requests_;
  std::map<const httplib::Request*, std::pair<size_t, std::shared_ptr<std::atomic<bool>>>> inFlight_;
  size_t finished_ = 0;
  std::map<int64_t, int> acceptances_;
  std::vector<std::vector<int64_t>> acceptedBatches_;
};

}  // namespace analytics::testing
