#pragma once

// Internal to the front: the process-wide state behind ZIVAnalytics's class methods.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "analytics/config/ZIVUserDefaults.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

namespace analytics::detail {

struct ZIVAnalyticsState {
  ZIVAnalyticsState();

  // Created once (when the OS is supported); the operation queue starts suspended.
  std::shared_ptr<dispatch::Queue> operationQueue;
  std::shared_ptr<dispatch::Queue> serialQueue;
  ZIVUserDefaults userDefaults{ZIVAnalytics::kSuiteName};

  // Taking an event's time and queueing it are one step under this lock, for all callers
  // together.
  std::mutex timestampMutex;

  std::mutex loadTimestampMutex;
  double loadTimestamp = 0;

  // Held calls before the start; guarded by heldMutex.
  std::mutex heldMutex;
  bool released = false;
  size_t held = 0;
  uint64_t dropped = 0;
  // The calls queued and not yet passed on to the serial queue, in call order, and
  // whether an operation that passes them on is already on the operation queue; guarded by
  // heldMutex. Calls that arrive while that operation waits join it: a caller wakes no
  // thread unless the list was empty.
  std::vector<dispatch::Block> queuedCalls;
  bool forwardQueued = false;

  std::once_flag startOnce;
  std::once_flag proxyOnce;
  std::atomic<bool> deactivated{false};
  std::atomic<bool> enabled{false};

  // Serial queue only.
  ZIVEventInterceptor interceptor;
  std::optional<std::map<ZIVAnalytics::ListenerToken, ZIVAnalytics::LogEventListener>> listeners;
  ZIVAnalytics::OpenURLListener openURLListener;
  std::atomic<ZIVAnalytics::ListenerToken> nextToken{1};
  // How many listeners the dictionary holds; read from any thread.
  std::atomic<size_t> listenerCount{0};

  // Read, merge, persist and the withdrawal check of setConsent run under it.
  std::mutex consentMutex;
  std::mutex observerMutex;
  foundation::NotificationCenter::ObserverToken configurationObserver;
};

// The front's state; made on first use.
ZIVAnalyticsState& analyticsState();
// Whether the front works at all (the OS is supported).
bool frontIsActive();

}  // namespace analytics::detail
