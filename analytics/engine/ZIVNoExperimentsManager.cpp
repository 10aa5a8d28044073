/*
 * Hands each registered SDK property a client that has no experiment snapshot: activation always
 * succeeds, every key lookup answers nothing, and a delegate is only stored. The manager keeps
 * each client it made so they can be counted.
 */
#include "analytics/engine/ZIVNoExperimentsManager.h"

namespace analytics {

namespace {

class NoSnapshotClient : public ZEXClient {
 public:
  bool activateLatestSnapshot(foundation::Error* /*error*/) override { return true; }
  std::optional<foundation::PlistValue> objectForKeyedSubscript(const std::string& /*key*/) override {
    return std::nullopt;
  }
  void setDelegate(std::weak_ptr<ZEXExperimentObserverDelegate> delegate) override {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<ZEXExperimentObserverDelegate> delegate_;
};

}  // namespace

std::shared_ptr<ZEXClient> ZIVNoExperimentsManager::registerSDKProperty(
    const ZEXSDKProperty* property, const foundation::PlistValue::Dictionary& /*defaultFlags*/) {
  // A null property or an empty name gets no client and is not counted.
  if (!property || property->name().empty()) return nullptr;
  auto client = std::make_shared<NoSnapshotClient>();
  std::lock_guard lock(mutex_);
  clients_.push_back(client);
  return client;
}

size_t ZIVNoExperimentsManager::registeredClientCount() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

}  // namespace analytics
