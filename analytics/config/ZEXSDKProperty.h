#pragma once

#include <cstdint>
#include <string>

namespace analytics {

// A library that takes feature flags from the experiments manager: its name and version.
class ZEXSDKProperty {
 public:
  explicit ZEXSDKProperty(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  int64_t version() const { return version_; }
  void setVersion(int64_t version) { version_ = version; }

 private:
  std::string name_;
  int64_t version_ = 0;
};

}  // namespace analytics
