#pragma once

// Presence reports sent to the running `tallify` without pause, as many tabs of the app
// would send them (one page each, over its own kept connection), for the tests of a stop
// taken while the page's requests keep coming.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PresenceReports {
 public:
  // Begins sending to the program serving on 127.0.0.1:`port` with the access token
  // `token`, over `connections` connections.
  PresenceReports(int port, const std::string& token, int connections) {
    for (int i = 0; i < connections; ++i) senders_.emplace_back([this, port, token, i] { send(port, token, i); });
  }
  ~PresenceReports() { stop(); }
  PresenceReports(const PresenceReports&) = delete;
  PresenceReports& operator=(const PresenceReports&) = delete;

  // Waits until the program has taken `count` reports (answered 200); false when it has not
  // within 60 s (a bound for a broken program, not a pace).
  bool waitUntilTaken(long count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return taken_ >= count; });
  }
  // Stops sending; each connection ends its request under way first (the program answers
  // it, refuses it or closes the connection).
  void stop() {
    stopping_ = true;
    for (auto& sender : senders_) {
      if (sender.joinable()) sender.join();
    }
  }

 private:
  void send(int port, const std::string& token, int index) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // a report is sent at once, as a browser sends it
    client.set_read_timeout(std::chrono::seconds(60));
    char page[33];
    std::snprintf(page, sizeof page, "%032x", index + 1);
    const httplib::Headers headers = {{"X-Tallify-Token", token},
                                      {"X-Tallify-Page", page},
                                      {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
    const std::string body = std::string("{\"page\":\"") + page + "\",\"visible\":true}";
    while (!stopping_) {
      const auto answer = client.Post("/api/presence", headers, body, "application/json");
      if (answer && answer->status == 200) {
        std::lock_guard lock(mutex_);
        ++taken_;
        changed_.notify_all();
      } else if (!answer) {
        // The program has gone, or closed this connection: a new one is made for the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  long taken_ = 0;
  std::vector<std::thread> senders_;
};

}  // namespace testsupport
