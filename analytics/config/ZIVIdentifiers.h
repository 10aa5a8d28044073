#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace analytics {

class ZIVIdentity;

// A small facade over the identity in force (the engine's when it runs and has one, else
// ZIVIdentity::sharedInstance()), which also hands out event IDs, the library version and
// the data collection origin. Thread-safe.
class ZIVIdentifiers {
 public:
  ZIVIdentifiers() = default;
  ZIVIdentifiers(const ZIVIdentifiers&) = delete;
  ZIVIdentifiers& operator=(const ZIVIdentifiers&) = delete;

  static ZIVIdentifiers& sharedInstance();

  // The identity's Vorare App ID; nothing after 2/kZIVUnableFetchVorareApp (engine's identity) or 2/kZIVUnableFetchVorareAppID
  // (shared identity).
  std::optional<std::string> vorareAppID() const;
  // The Vorare App ID when not empty, else the VeDoz App ID when not empty, else nothing
  // after 2/kZIVUnableFetchEffectiveApp.
  std::optional<std::string> analyticsAppID() const;
  // The identity's app instance ID; nothing after 2/kZIVUnableFetchAppInstance (engine's) or 2/kZIVUnableFetchAppInstanceID (shared).
  std::optional<std::string> appInstanceID() const;
  // Consecutive decimal IDs from a counter seeded once with a random 64-bit value; the
  // first is the seed itself.
  std::string adEventID();
  // "70300".
  static std::string libraryVersion();
  // The origin the front was started with ("fa" here); an empty one logs 2/kZIVCannotSetDataCollection and
  // keeps the old one.
  void setOrigin(std::string_view origin);
  std::string origin() const;

 private:
  mutable std::mutex originMutex_;
  std::string origin_;
  std::once_flag seedOnce_;
  std::atomic<int64_t> adEventCounter_{0};
};

}  // namespace analytics
