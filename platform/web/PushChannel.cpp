/*
 * Holds at most one pending long-poll reply per page. It answers a wait when sense reports a newer
 * tree version or waiting commands, when the wait's timer runs out, when a newer wait replaces it,
 * or when the channel stops. Every path that ends a stored wait goes through answer, which removes
 * the entry before replying.
 */
#include "platform/web/PushChannel.h"

#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace web {
namespace {

constexpr const char* kWaitChanged = "{\"changed\":true}";
constexpr const char* kWaitNothing = "{\"changed\":false}";
constexpr const char* kWaitStopping = "{\"error\":\"stopping\",\"ok\":false}";
constexpr const char* kWaitTooMany = "{\"error\":\"too many waits\",\"ok\":false}";

}  // namespace

std::shared_ptr<PushChannel> PushChannel::create(std::string run, Sense sense, Settings settings) {
  return std::shared_ptr<PushChannel>(new PushChannel(std::move(run), std::move(sense), settings));
}

PushChannel::PushChannel(std::string run, Sense sense, Settings settings)
    : run_(std::move(run)), sense_(std::move(sense)), settings_(settings) {}

PushChannel::~PushChannel() {
  for (auto& [page, wait] : waits_) {
    if (wait.timer) wait.timer->cancel();
  }
}

void PushChannel::wait(const std::string& page, uint64_t version, const std::string& run, Reply reply) {
  if (stopped_) {
    reply(503, kWaitStopping);
    return;
  }
  // A newer wait of a page takes the place of the one it left (a reload, a lost answer).
  if (waits_.count(page)) answer(page, 200, kWaitNothing);
  Wait wait{version, std::move(reply), nullptr, ++serials_};
  // A wait that already has news is answered at once and never stored, so the cap below applies
  // only to waits that will be kept.
  if (run != run_ || hasNews(wait, sense_())) {
    wait.reply(200, kWaitChanged);
    return;
  }
  if (waits_.size() >= settings_.maximumWaits) {
    wait.reply(429, kWaitTooMany);
    return;
  }
  std::weak_ptr<PushChannel> weak = weak_from_this();
  wait.timer = dispatch::Queue::main()->after(settings_.maximumWait, [weak, page, serial = wait.serial] {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->waits_.find(page);
    // The serial ties the timer to this one wait: if the page's entry was replaced meanwhile, this
    // timer ends nothing.
    if (it != self->waits_.end() && it->second.serial == serial) self->answer(page, 200, kWaitNothing);
  });
  waits_[page] = std::move(wait);
}

void PushChannel::sent(const std::string& page, uint64_t version) {
  auto it = waits_.find(page);
  // Only raises the version, so an older tree sent late cannot bring back news already told.
  if (it != waits_.end() && version > it->second.version) it->second.version = version;
}

void PushChannel::check() {
  if (waits_.empty()) return;
  const Now now = sense_();
  // Pages are gathered first because answer erases from waits_, which would break this loop's
  // iteration.
  std::vector<std::string> told;
  for (const auto& [page, wait] : waits_) {
    if (hasNews(wait, now)) told.push_back(page);
  }
  for (const auto& page : told) answer(page, 200, kWaitChanged);
}

void PushChannel::stop() {
  stopped_ = true;
  while (!waits_.empty()) answer(waits_.begin()->first, 503, kWaitStopping);
}

void PushChannel::answer(const std::string& page, int status, const std::string& body) {
  auto it = waits_.find(page);
  if (it == waits_.end()) return;
  // The entry is moved out and erased before reply runs, so a reply that calls back into the
  // channel finds no stale wait for the page.
  Wait wait = std::move(it->second);
  waits_.erase(it);
  if (wait.timer) wait.timer->cancel();
  wait.reply(status, body);
}

}  // namespace web
