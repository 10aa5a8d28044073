#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/Timer.h"
#include "platform/uikit/UIApplication.h"

namespace web {

// How long the pages' reports count, in seconds.
struct PresenceSettings {
  // A page that sent no request for this long counts as gone (a closed laptop lid, a
  // killed browser). The page itself asks for the tree every 3 s while it is shown.
  static constexpr double kDefaultLease = 10;
  static constexpr double kMinimumLease = 4;
  static constexpr double kMaximumLease = 3600;
  // How long the app stays active after its last page went: a reload, or a switch between
  // two tabs of the app, passes without the app leaving the user.
  static constexpr double kDefaultGrace = 1;
  static constexpr double kMinimumGrace = 0;
  static constexpr double kMaximumGrace = 60;

  double lease = kDefaultLease;
  double grace = kDefaultGrace;

  // Each value inside its bounds as it is; one outside them (or not a number) takes its
  // default.
  PresenceSettings bounded() const;
};

// Which of the browser's pages show the app, and from that whether the app is in front of
// the user: the app is active while a page is visible (not while one has focus, which a
// visible page loses to the address bar or another monitor).
//
// A page is visible from its "visible" report until its "hidden" one, or until it sends
// no request for the lease. Time is measured on the boot clock (monotonic time plus the
// time the machine slept), so a machine that slept finds its pages gone. The first visible
// page while the application is in the background brings it to the foreground; when no
// page is visible while it is active, it goes to the background the grace after the last
// "hidden" report, or as the last lease runs out (a page that fell silent was waited for
// long enough).
// Checked at every report and request, and by a timer on the main queue.
//
// At most kMaximumPages pages are tracked; a new one drops the longest silent.
//
// Main queue only. Without an application it only keeps the pages.
class PagePresence : public std::enable_shared_from_this<PagePresence> {
 public:
  // The time on the boot clock.
  using BootClock = std::function<std::chrono::nanoseconds()>;
  static constexpr size_t kMaximumPages = 32;

  // `application` (may be null) is driven; `clock` empty: bootTime().
  static std::shared_ptr<PagePresence> create(std::shared_ptr<uikit::UIApplication> application,
                                              PresenceSettings settings, BootClock clock = {});
  ~PagePresence();
  PagePresence(const PagePresence&) = delete;
  PagePresence& operator=(const PagePresence&) = delete;

  // A page's report of its visibility. False for a page ID that is not 32 lowercase hex
  // digits; nothing changes then.
  [[nodiscard]] bool report(const std::string& pageID, bool visible);
  // Any request of a page: a tracked page's lease starts again (so a visible page whose
  // lease ran out is visible again). An unknown or malformed ID only runs the check.
  void noteRequest(const std::string& pageID);
  // Drives the application no more and stops the timer. Idempotent.
  void stop();

  size_t visiblePageCount() const;
  const PresenceSettings& settings() const { return settings_; }

  static bool isValidPageID(const std::string& pageID);
  // Monotonic time from foundation's Clock plus the time the kernel reports the machine
  // spent asleep (CLOCK_BOOTTIME minus CLOCK_MONOTONIC).
  static std::chrono::nanoseconds bootTime();

 private:
  struct Page {
    bool visible = false;
    // The last request (visible page) or the "hidden" report.
    std::chrono::nanoseconds lastSeen{0};
  };

  PagePresence(std::shared_ptr<uikit::UIApplication> application, PresenceSettings settings, BootClock clock);
  bool isShowing(const Page& page, std::chrono::nanoseconds now) const;
  // When the app may leave the user as far as this page (no longer showing) goes.
  std::chrono::nanoseconds leavesAt(const Page& page) const;
  void track(const std::string& pageID, Page page);
  // Brings the application's activity in line with the pages, and arms the timer for the
  // next moment that may change it.
  void update();
  void armTimer(std::chrono::nanoseconds delay);

  std::shared_ptr<uikit::UIApplication> application_;
  PresenceSettings settings_;
  BootClock clock_;
  std::chrono::nanoseconds lease_;
  std::chrono::nanoseconds grace_;
  std::chrono::nanoseconds createdAt_;
  std::map<std::string, Page> pages_;
  std::shared_ptr<dispatch::Timer> timer_;
  bool stopped_ = false;
};

}  // namespace web
