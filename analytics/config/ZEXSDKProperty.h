#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace analytics {

// A library that takes feature flags from the experiments manager: its name (fixed at
// construction), version, app ID, diversion key and custom properties, all sent with
// each experiments request. A value type: the manager and the request keep copies.
class ZEXSDKProperty {
 public:
  explicit ZEXSDKProperty(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  int64_t version() const { return version_; }
  void setVersion(int64_t version) { version_ = version; }
  const std::optional<std::string>& appID() const { return appID_; }
  void setAppID(std::optional<std::string> appID) { appID_ = std::move(appID); }
  // The key that places this installation in experiment groups. When set (even empty) it
  // is used as it is; unset, the app instance ID stands in for it. A library with its
  // own key is kept out of the experiment IDs reported with analytics data.
  const std::optional<std::string>& diversionKey() const { return diversionKey_; }
  void setDiversionKey(std::optional<std::string> key) { diversionKey_ = std::move(key); }
  const std::map<std::string, std::string>& customProperties() const { return customProperties_; }
  void setCustomProperties(std::map<std::string, std::string> properties) {
    customProperties_ = std::move(properties);
  }

 private:
  std::string name_;
  int64_t version_ = 0;
  std::optional<std::string> appID_;
  std::optional<std::string> diversionKey_;
  std::map<std::string, std::string> customProperties_;
};

}  // namespace analytics
