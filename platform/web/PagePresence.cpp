/*
 * Tracks each page's last visibility report and request on a boot-time clock, and moves the
 * application between foreground and background from them. report and noteRequest update the page
 * map and then call update. update scans every page and wakes the application while any page is
 * showing; otherwise it sends it to the background once the grace or the last lease has passed. A
 * one-shot main-queue timer calls update again at the next moment the outcome can change.
 */
#include "platform/web/PagePresence.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/base/Clock.h"

namespace web {

namespace {

using std::chrono::nanoseconds;

nanoseconds toNanoseconds(double seconds) {
  // duration_cast truncates, so any fraction of a nanosecond is dropped.
  return std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(seconds));
}

nanoseconds sinceBoot(clockid_t clock) {
  timespec time{};
  ::clock_gettime(clock, &time);
  return std::chrono::seconds(time.tv_sec) + nanoseconds(time.tv_nsec);
}

double inBounds(double value, double minimum, double maximum, double fallback) {
  return std::isfinite(value) && value >= minimum && value <= maximum ? value : fallback;
}

}  // namespace

PresenceSettings PresenceSettings::bounded() const {
  PresenceSettings out;
  out.lease = inBounds(lease, kMinimumLease, kMaximumLease, kDefaultLease);
  out.grace = inBounds(grace, kMinimumGrace, kMaximumGrace, kDefaultGrace);
  return out;
}

nanoseconds PagePresence::bootTime() {
  // The kernel's two clocks differ by the time spent suspended; foundation's monotonic
  // time stands for the rest, so tests that move a manual clock move this one too.
  const nanoseconds asleep = sinceBoot(CLOCK_BOOTTIME) - sinceBoot(CLOCK_MONOTONIC);
  // The two kernel reads are not simultaneous, so with no sleep their difference may come out
  // slightly negative; the clamp keeps that from pulling the time back.
  return foundation::Clock::current()->monotonic() + std::max(asleep, nanoseconds(0));
}

bool PagePresence::isValidPageID(const std::string& pageID) {
  // Exactly 32 characters from 0-9 and a-f; upper-case hex is refused.
  return pageID.size() == 32 &&
         std::all_of(pageID.begin(), pageID.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::shared_ptr<PagePresence> PagePresence::create(std::shared_ptr<uikit::UIApplication> application,
                                                   PresenceSettings settings, BootClock clock) {
  return std::shared_ptr<PagePresence>(new PagePresence(std::move(application), settings, std::move(clock)));
}

PagePresence::PagePresence(std::shared_ptr<uikit::UIApplication> application, PresenceSettings settings,
                           BootClock clock)
    : application_(std::move(application)),
      settings_(settings.bounded()),
      clock_(clock ? std::move(clock) : BootClock(&PagePresence::bootTime)),
      lease_(toNanoseconds(settings_.lease)),
      grace_(toNanoseconds(settings_.grace)),
      createdAt_(clock_()) {}

PagePresence::~PagePresence() {
  if (timer_) timer_->cancel();
}

void PagePresence::stop() {
  stopped_ = true;
  application_.reset();
  if (timer_) timer_->cancel();
  timer_.reset();
}

bool PagePresence::isShowing(const Page& page, nanoseconds now) const {
  return page.visible && now - page.lastSeen < lease_;
}

nanoseconds PagePresence::leavesAt(const Page& page) const {
  // A page that fell silent was waited for a whole lease already.
  return page.visible ? page.lastSeen + lease_ : page.lastSeen + grace_;
}

size_t PagePresence::visiblePageCount() const {
  const auto now = clock_();
  return static_cast<size_t>(std::count_if(pages_.begin(), pages_.end(),
                                           [&](const auto& entry) { return isShowing(entry.second, now); }));
}

void PagePresence::track(const std::string& pageID, Page page) {
  // Eviction happens only for a new ID when the map is full; a known ID is overwritten in place.
  // With 32 pages tracked, a 33rd drops the one with the oldest lastSeen, visible or not.
  if (!pages_.contains(pageID) && pages_.size() >= kMaximumPages) {
    auto silent = std::min_element(pages_.begin(), pages_.end(), [](const auto& a, const auto& b) {
      return a.second.lastSeen < b.second.lastSeen;
    });
    pages_.erase(silent);
  }
  pages_[pageID] = page;
}

bool PagePresence::report(const std::string& pageID, bool visible) {
  if (!isValidPageID(pageID)) return false;
  // What ran out before this report counts first: after a sleep the app leaves the user,
  // then the page that reports brings it back.
  update();
  track(pageID, Page{visible, clock_()});
  update();
  return true;
}

void PagePresence::noteRequest(const std::string& pageID) {
  update();
  auto page = pages_.find(pageID);
  if (page == pages_.end()) return;
  // This also moves a hidden page's lastSeen, so its grace counts from this request.
  page->second.lastSeen = clock_();
  update();
}

void PagePresence::update() {
  if (stopped_) return;
  const nanoseconds now = clock_();
  std::optional<nanoseconds> nextLapse;
  // Starting at creation plus grace keeps the app from being sent back before any page has had
  // time to report.
  nanoseconds resignAt = createdAt_ + grace_;
  for (const auto& [id, page] : pages_) {
    if (isShowing(page, now)) {
      const nanoseconds lapse = page.lastSeen + lease_;
      nextLapse = nextLapse ? std::min(*nextLapse, lapse) : lapse;
    } else {
      // Example with a lease of 10 s and a grace of 1 s: a visible page silent since 100 s gives
      // 110, a hidden report at 105 s gives 106, and resignAt is the latest of these.
      resignAt = std::max(resignAt, leavesAt(page));
    }
  }
  if (timer_) timer_->cancel();
  timer_.reset();
  if (nextLapse) {
    if (application_ && application_->applicationState() == uikit::UIApplicationState::Background) {
      application_->enterForeground();
    }
    armTimer(*nextLapse - now);
    return;
  }
  // Only an Active application is sent to the background; any other state is left alone.
  if (!application_ || application_->applicationState() != uikit::UIApplicationState::Active) return;
  if (now >= resignAt) {
    application_->enterBackground();
  } else {
    armTimer(resignAt - now);
  }
}

void PagePresence::armTimer(nanoseconds delay) {
  std::weak_ptr<PagePresence> weak = weak_from_this();
  // A moment already past is armed with zero, so the timer fires at once.
  const double seconds = std::chrono::duration<double>(std::max(delay, nanoseconds(0))).count();
  // The timer holds only a weak pointer, so it never keeps the presence alive; once the presence
  // is destroyed the callback does nothing.
  timer_ = dispatch::Timer::oneShot(dispatch::Queue::main(), seconds, [weak] {
    if (auto self = weak.lock()) self->update();
  });
  timer_->resume();
}

}  // namespace web
