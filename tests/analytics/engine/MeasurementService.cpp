/*
 * Runs a loopback HTTPS server for tests that records every request and answers it as scripted, by
 * default with 204 for uploads. An answer can also hold, stall, cut or swallow the exchange.
 * handle builds a ReceivedRequest, and record stores it and files it as in flight under the
 * address of the server's request object. When the exchange is over, the server's logger calls
 * logged, which passes the index to finish along with whether the answer body was fully written.
 * The task queue reports each connection's accept and end, and start returns only once the server
 * loop is running.
 */
#include "tests/analytics/engine/MeasurementService.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/TestCertificates.h"

namespace analytics::testing {

namespace {

// The server's own pool of threads, counting each connection from its accept (the task is
// queued) to its end (the task, which closes the socket, has returned).
class CountingTaskQueue : public httplib::TaskQueue {
 public:
  // The pool size is httplib's default.
  CountingTaskQueue(std::function<void()> accepted, std::function<void()> ended)
      : pool_(CPPHTTPLIB_THREAD_POOL_COUNT), accepted_(std::move(accepted)), ended_(std::move(ended)) {}

  void enqueue(std::function<void()> task) override {
    // Counted on the accepting thread before queueing, so the count rises before the task can run.
    // ended runs only after the task has closed the socket.
    accepted_();
    pool_.enqueue([task = std::move(task), ended = ended_] {
      task();
      ended();
    });
  }
  void shutdown() override { pool_.shutdown(); }
  void on_idle() override { pool_.on_idle(); }

 private:
  httplib::ThreadPool pool_;
  std::function<void()> accepted_;
  std::function<void()> ended_;
};

}  // namespace

MeasurementService::MeasurementService() : certificates_(std::make_unique<testsupport::LoopbackCertificates>()) {
  // Unless a test sets otherwise, uploads get 204 with no body.
  setDefault("POST", kUploadPath, Answer{204});
  start(0);
}

MeasurementService::~MeasurementService() { stop(); }

const std::string& MeasurementService::caFile() const { return certificates_->authorityFile.path(); }

// The key is the request's address, which stays valid until the logger has seen it. Waiters on
// changed_ are woken for each new request.
size_t MeasurementService::record(const httplib::Request& req, ReceivedRequest request,
                                  std::shared_ptr<std::atomic<bool>> written) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  inFlight_[&req] = {requests_.size() - 1, std::move(written)};
  changed_.notify_all();
  return requests_.size() - 1;
}

void MeasurementService::logged(const httplib::Request& req) {
  size_t index = 0;
  bool written = false;
  {
    std::lock_guard lock(mutex_);
    auto found = inFlight_.find(&req);
    // A request not filed in flight, or already finished, is ignored.
    if (found == inFlight_.end()) return;
    index = found->second.first;
    written = found->second.second->load();
    inFlight_.erase(found);
  }
  finish(index, written);
}

void MeasurementService::handle(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader* reader) {
  Answer answer = nextAnswer(req.method, req.path);
  ReceivedRequest received;
  received.method = req.method;
  received.path = req.path;
  for (const auto& [name, value] : req.params) received.query.emplace(name, value);
  for (const auto& [name, value] : req.headers) received.headers.emplace(name, value);
  if (reader) {
    bool stalled = false;
    (*reader)([&](const char* data, size_t length) {
      // With readingBody set, chunks go only to it and are not kept. Decoding is then skipped as
      // well.
      if (answer.readingBody) {
        answer.readingBody(length);
        return true;
      }
      received.body.append(data, length);
      // The first chunk is kept, and the read stops after it.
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
      // The content provider fails on its first call, so the head announces one byte that never
      // arrives.
      res.set_content_provider(1, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
  } else {
    received.body = req.body;
  }
  const bool isUpload = req.method == "POST" && req.path == kUploadPath;
  if (isUpload && received.header("Content-Encoding")) {
    // Encoded uploads are refused with 415 without decoding.
    answer = Answer{415};
  } else if (isUpload && !answer.readingBody) {
    received.batch = wire::decode("MeasurementBatch", received.body, &received.decodeError);
    // An undecodable batch gets 400, and decodeError keeps the reason.
    if (!received.batch) answer = Answer{400};
  }
  // An empty, unstalled answer has nothing to write and counts as written. Otherwise only the
  // provider below can set the flag.
  auto written = std::make_shared<std::atomic<bool>>(answer.body.empty() && !answer.stallMidAnswer);
  size_t index = record(req, std::move(received), written);
  // The request is recorded first, so a test can see it while its answer waits.
  if (answer.holdBeforeAnswer) answer.holdBeforeAnswer->wait();
  update(index, [&](ReceivedRequest& request) { request.status = answer.status; });

  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  auto stall = answer.stallMidAnswer;
  // No provider for an empty answer: the server would call one without a length until
  // it says done.
  if (answer.body.empty() && !stall) return;
  auto body = std::make_shared<std::string>(std::move(answer.body));
  // Having at least 2 bytes makes half at least 1. For example, the body "abc" gives length 3 and
  // half 1: the client gets "a", then the provider waits and fails. An empty body gives length 2
  // and sends a single '\0'.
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
        // The flag is set only when the rest of the body, from offset on, is written successfully.
        if (offset < body->size() && sink.write(body->data() + offset, body->size() - offset)) *written = true;
        return true;
      });
}

// A port of 0 binds any free port. Any other port is bound again as given.
void MeasurementService::start(int port) {
  auto server = std::make_unique<httplib::SSLServer>(certificates_->server.cert.get(), certificates_->server.key.get());
  server->new_task_queue = [this] {
    return new CountingTaskQueue([this] { connectionAccepted(); }, [this] { connectionEnded(); });
  };
  // GET bodies arrive whole, while POST bodies are read through the content reader.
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
  // Serving before the port is handed out, so that a stop cannot come before the loop it
  // ends; a loop that never starts ends the test program within a minute instead of
  // holding it. It cannot be stopped and joined then: the server's stop does nothing while
  // its loop is not running, so a loop that started after the stop would be joined for
  // ever.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      std::fprintf(stderr,
                   "MeasurementService: the loopback server did not start serving within a minute; the test "
                   "program ends here, as a loop that starts later could be neither stopped nor joined\n");
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void MeasurementService::stopServer() {
  // Does nothing when no loop was started, or when it has already been stopped and joined.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
  server_.reset();
}

}  // namespace analytics::testing
