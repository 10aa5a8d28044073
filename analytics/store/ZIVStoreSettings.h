#pragma once

#include <cstdint>
#include <memory>

namespace analytics {

// The server-driven limits the records and the measurement database read at the moment
// they need them. The process has one provider; tests replace it. Thread-safe.
class ZIVStoreSettings {
 public:
  static constexpr int32_t kDefaultMaxPublicEventParams = 25;

  virtual ~ZIVStoreSettings() = default;

  // The most public parameters an event may keep: the remote configuration's
  // maxPublicEventParams ("upload.max_public_event_params"; kDefaultMaxPublicEventParams
  // without a server value).
  virtual int32_t maxPublicEventParams() const;

  // The process's provider: the standard one unless replaced. Never null.
  static std::shared_ptr<const ZIVStoreSettings> current();
  // Replaces the provider; nullptr restores the standard one.
  static void setCurrent(std::shared_ptr<const ZIVStoreSettings> settings);
};

}  // namespace analytics
