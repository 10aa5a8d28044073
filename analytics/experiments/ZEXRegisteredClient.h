#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZEXClient.h"
#include "analytics/experiments/ZEXExperiment.h"

namespace analytics {

class ZEXExperimentsManager;

// The client the experiments manager hands a library at registration: every call goes
// to the manager (held weakly) under the library's name. A client whose manager is gone
// answers nothing, false or does nothing. Thread-safe.
class ZEXRegisteredClient : public ZEXClient {
 public:
  ZEXRegisteredClient(ZEXSDKProperty property, std::vector<ZEXFlag> defaultFlags,
                      std::weak_ptr<ZEXExperimentsManager> manager);

  [[nodiscard]] bool activateLatestSnapshot(foundation::Error* error) override;
  // An empty name answers nothing after (0, kZEXCannotGetValueEmpty) "Cannot get value for empty flag name".
  std::optional<foundation::PlistValue> valueForFlag(const std::string& name) override;
  // An empty key goes to the manager, which refuses it (kZEXCannotRetrieveFlagValueEmpty).
  std::optional<foundation::PlistValue> objectForKeyedSubscript(const std::string& key) override;
  bool hasStaleSnapshot() override;
  void resetToDefaults() override;
  std::string SDKName() const override { return property_.name(); }
  std::vector<std::unique_ptr<ZIVPBFlag>> defaultFlags() const override;
  const ZEXSDKProperty& SDKProperty() const override { return property_; }
  std::shared_ptr<ZEXExperimentObserverDelegate> delegate() const override;
  void setDelegate(std::weak_ptr<ZEXExperimentObserverDelegate> delegate) override;

 private:
  const ZEXSDKProperty property_;
  const std::vector<ZEXFlag> defaultFlags_;
  const std::weak_ptr<ZEXExperimentsManager> manager_;
  mutable std::mutex mutex_;
  std::weak_ptr<ZEXExperimentObserverDelegate> delegate_;  // guarded by mutex_
};

}  // namespace analytics
