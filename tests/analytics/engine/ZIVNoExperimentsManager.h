#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "analytics/config/DEROVidevad.h"

namespace analytics {

// The engine tests' neutral experiments manager: it hands each library a client that has
// no snapshot (activating succeeds and changes nothing; every flag is absent) and reports
// no experiment IDs. Thread-safe.
class ZIVNoExperimentsManager : public DEROVidevad {
 public:
  std::shared_ptr<ZEXClient> registerSDKProperty(const ZEXSDKProperty* property,
                                                 const foundation::PlistValue::Dictionary& /*defaultFlags*/) override {
    // Refused properties are not counted as registered.
    if (!property || property->name().empty()) return nullptr;
    // The property is copied into the client by value, so the client does not depend on the
    // caller's object.
    auto client = std::make_shared<NoSnapshotClient>(*property);
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    return client;
  }
  std::vector<int64_t> experimentIDs() override { return {}; }
  void reset() override {}

  // The clients handed out so far.
  size_t registeredClientCount() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
  }

 private:
  class NoSnapshotClient : public ZEXClient {
   public:
    explicit NoSnapshotClient(ZEXSDKProperty property) : property_(std::move(property)) {}
    bool activateLatestSnapshot(foundation::Error* /*error*/) override { return true; }
    std::optional<foundation::PlistValue> valueForFlag(const std::string& /*name*/) override { return std::nullopt; }
    std::optional<foundation::PlistValue> objectForKeyedSubscript(const std::string& /*key*/) override {
      return std::nullopt;
    }
    bool hasStaleSnapshot() override { return false; }
    void resetToDefaults() override {}
    std::string SDKName() const override { return property_.name(); }
    std::vector<std::unique_ptr<ZIVPBFlag>> defaultFlags() const override { return {}; }
    const ZEXSDKProperty& SDKProperty() const override { return property_; }
    std::shared_ptr<ZEXExperimentObserverDelegate> delegate() const override {
      std::lock_guard lock(mutex_);
      // lock() yields null once the delegate's last owner has released it, so the client never
      // keeps a delegate alive.
      return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<ZEXExperimentObserverDelegate> delegate) override {
      std::lock_guard lock(mutex_);
      delegate_ = std::move(delegate);
    }

   private:
    const ZEXSDKProperty property_;
    mutable std::mutex mutex_;
    std::weak_ptr<ZEXExperimentObserverDelegate> delegate_;
  };

  mutable std::mutex mutex_;
  // Holding shared pointers keeps every handed-out client alive for as long as the manager exists.
  std::vector<std::shared_ptr<ZEXClient>> clients_;
};

}  // namespace analytics
