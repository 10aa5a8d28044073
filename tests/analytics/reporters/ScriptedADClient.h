#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/iad/ADClient.h"

namespace analytics::testing {

// An attribution client that offers the capabilities the test chooses and keeps every
// completion it is handed; the test answers the latest one, on whatever thread it calls
// answer…() from, as often as it likes (a client answering twice included).
class ScriptedADClient : public iad::ADClient {
 public:
  enum Capability : unsigned { kDetails = 1, kConversion = 2, kBoolean = 4 };

  explicit ScriptedADClient(unsigned offered = kDetails) : offered_(offered) {}

  bool respondsToRequestAttributionDetails() const override { return (offered_ & kDetails) != 0; }
  void requestAttributionDetails(AttributionDetailsHandler handler) override {
    std::lock_guard lock(mutex_);
    details_.push_back(std::move(handler));
  }
  bool respondsToLookupAdConversionDetails() const override { return (offered_ & kConversion) != 0; }
  void lookupAdConversionDetails(ConversionDetailsHandler handler) override {
    std::lock_guard lock(mutex_);
    conversion_.push_back(std::move(handler));
  }
  bool respondsToDetermineAppInstallationAttribution() const override { return (offered_ & kBoolean) != 0; }
  void determineAppInstallationAttribution(InstallationAttributionHandler handler) override {
    std::lock_guard lock(mutex_);
    boolean_.push_back(std::move(handler));
  }

  // Calls made so far, of every capability.
  size_t calls() const {
    std::lock_guard lock(mutex_);
    return details_.size() + conversion_.size() + boolean_.size();
  }

  void answerDetails(std::optional<foundation::PlistValue> details, std::optional<foundation::Error> error) {
    latest(details_)(std::move(details), std::move(error));
  }
  void answerConversion(std::optional<foundation::Date> purchase, std::optional<foundation::Date> impression) {
    latest(conversion_)(purchase, impression);
  }
  void answerBoolean(bool attributed) { latest(boolean_)(attributed); }

 private:
  template <class Handler>
  Handler latest(const std::vector<Handler>& handlers) const {
    std::lock_guard lock(mutex_);
    return handlers.empty() ? Handler([](auto...) {}) : handlers.back();
  }

  const unsigned offered_;
  mutable std::mutex mutex_;
  std::vector<AttributionDetailsHandler> details_;
  std::vector<ConversionDetailsHandler> conversion_;
  std::vector<InstallationAttributionHandler> boolean_;
};

}  // namespace analytics::testing
