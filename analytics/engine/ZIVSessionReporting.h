#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVUserAttribute.h"

namespace analytics {

// The engine's view of the session reporter (sessions and engagement): what the engine's
// start, its wipe, its event pipeline and its session-timeout setter ask of it. The
// reporter itself lives with the other automatic reporters; the factory they fill in
// (ZIVExtensions::sessionReporter) makes one per engine (at set-up, and afresh after a
// wipe). Without a factory the engine has none, and nothing starts or expires a session.
// Thread-safe.
class ZIVSessionReporting {
 public:
  using Factory = std::function<std::shared_ptr<ZIVSessionReporting>(std::shared_ptr<ZIVPersistedConfig>)>;

  virtual ~ZIVSessionReporting() = default;

  // Arms or cancels the reporter's timers with collection.
  virtual void setReportingEnabled(bool enabled) = 0;
  virtual bool isReportingEnabled() = 0;
  // Seconds of inactivity after which the session has expired; a negative value counts as 0.
  virtual void setTimeoutSessionInterval(double seconds) = 0;
  virtual bool isSessionExpired() = 0;
  // Moves the last session activity to now while the session is alive; false (and
  // nothing changed) once it has expired.
  virtual bool extendSession() = 0;
  // Whether the session has expired and, if so, claims the start in the same step (next
  // session number, no start pending, activity now, an armed session timer cancelled), so a
  // start from the foreground and one from the engine never both happen. True when this
  // call claimed it.
  [[nodiscard]] virtual bool startSessionIfExpired() = 0;
  // "_sid" (origin "auto") = the timestamp's whole seconds, set at the timestamp.
  virtual std::shared_ptr<ZIVUserAttribute> sessionIDPropertyWithTimestamp(double timestamp) = 0;
  // "_sno" (origin "auto") = the persisted session number, set now.
  virtual std::shared_ptr<ZIVUserAttribute> sessionNumberProperty() = 0;
};

// A reporter over `persistedConfig` from the installed factory (ZIVExtensions); nullptr
// without one.
std::shared_ptr<ZIVSessionReporting> makeSessionReporter(std::shared_ptr<ZIVPersistedConfig> persistedConfig);

// The session start "_s" (origin "auto", not public, previous timestamp 0): "_sid" = the
// timestamp's whole seconds, "_sno" = `sessionNumber`, and "_aib" = 1 when
// `appInBackground`. nullptr when no event can be made.
std::shared_ptr<ZIVEvent> makeSessionStartEvent(int64_t sessionNumber, bool appInBackground, double timestamp);

}  // namespace analytics
