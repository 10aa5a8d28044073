#pragma once

#include <cstdint>
#include <memory>

namespace analytics {

// The server-driven limits the records and the measurement database read at the moment
// they need them. The process has one provider; tests replace it. Thread-safe.
class ZIVStoreSettings {
 public:
  static constexpr int32_t kDefaultMaxPublicEventParams = 25;
  static constexpr int64_t kDefaultMaxEventsStored = 100000;  // range 0..1000000
  static constexpr double kDefaultMaxQueueTime = 2419200;     // 28 days, seconds
  static constexpr double kDefaultDatabaseDeleteStaleBundlesInterval = 86400;  // seconds
  static constexpr int32_t kDefaultMaxEventNameCardinality = 500;  // range 500..2000

  virtual ~ZIVStoreSettings() = default;

  // The most public parameters an event may keep: the remote configuration's
  // maxPublicEventParams ("upload.max_public_event_params"; kDefaultMaxPublicEventParams
  // without a server value).
  virtual int32_t maxPublicEventParams() const;
  // The most raw events kept; older ones give way ("max_events_stored").
  virtual int64_t maxEventsStored() const;
  // How old (either way from now) a queued bundle or raw event may be, in seconds.
  virtual double maxQueueTime() const;
  // Seconds between two sweeps of stale bundles and raw events.
  virtual double databaseDeleteStaleBundlesInterval() const;
  // The most distinct event names the engine counts.
  virtual int32_t maxEventNameCardinality() const;

  // The process's provider: the standard one unless replaced. Never null.
  static std::shared_ptr<const ZIVStoreSettings> current();
  // Replaces the provider; nullptr restores the standard one.
  static void setCurrent(std::shared_ptr<const ZIVStoreSettings> settings);
};

}  // namespace analytics
