#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/Timer.h"

namespace web {

// What the program changes by itself (a send that ends, a timer, another tab's event, the
// program's stop) reaching the pages at once: each shown page keeps one wait out
// (GET /api/wait, a long poll), which the channel answers as soon as there is news for
// that page, or after at most `maximumWait` with none, so that every wait ends and the
// page asks again. The page then fetches the tree as it would anyway.
//
// Answers (status, JSON body):
//   200 {"changed":true}   the tree moved on from the version the page holds, commands
//                          wait for a page, or the page names another run;
//   200 {"changed":false}  nothing new within maximumWait, or a newer wait of the same
//                          page took this one's place;
//   503 {"ok":false,"error":"stopping"}  the program stops: at once for every wait out,
//                          and for every wait after;
//   429 {"ok":false,"error":"too many waits"}  maximumWaits pages wait already.
//
// A page is told of news only once per version: the trees every answer brings it (a
// fetched tree, an event's answer) count as told (see sent).
//
// Main queue only; `Reply` may hand its answer to another thread.
class PushChannel : public std::enable_shared_from_this<PushChannel> {
 public:
  struct Settings {
    double maximumWait = 25;   // seconds
    size_t maximumWaits = 64;  // pages waiting at once
  };
  // What the program shows now: the tree's version (brought up to date first) and whether
  // commands wait for a page.
  struct Now {
    uint64_t version = 0;
    bool commands = false;
  };
  using Sense = std::function<Now()>;
  // Answers one wait; called at most once per wait.
  using Reply = std::function<void(int status, const std::string& body)>;

  static std::shared_ptr<PushChannel> create(std::string run, Sense sense, Settings settings);
  ~PushChannel();
  PushChannel(const PushChannel&) = delete;
  PushChannel& operator=(const PushChannel&) = delete;

  // Page `page` waits, holding tree `version` of run `run`.
  void wait(const std::string& page, uint64_t version, const std::string& run, Reply reply);
  // Tree `version` went to page `page` (with a fetched tree or an event's answer).
  void sent(const std::string& page, uint64_t version);
  // Looks for news, and answers the pages it is for. Cheap while no page waits.
  void check();
  // Answers every wait 503, now and from now on. Idempotent.
  void stop();

  size_t waiting() const { return waits_.size(); }

 private:
  struct Wait {
    uint64_t version = 0;
    Reply reply;
    std::shared_ptr<dispatch::Timer> timer;
    uint64_t serial = 0;
  };

  PushChannel(std::string run, Sense sense, Settings settings);
  static bool hasNews(const Wait& wait, const Now& now) { return now.version > wait.version || now.commands; }
  // Ends page `page`'s wait with the answer given.
  void answer(const std::string& page, int status, const std::string& body);

  const std::string run_;
  Sense sense_;
  Settings settings_;
  std::map<std::string, Wait> waits_;
  uint64_t serials_ = 0;
  bool stopped_ = false;
};

}  // namespace web
