#pragma once

#include <any>
#include <map>
#include <string>

namespace uikit {

// Values other components attach to a controller or a window under keys of their own (the
// platform's associated objects). Main thread only.
class UIAssociatedObjects {
 public:
  // Stores `value` under `key`; an empty value removes the key.
  void setAssociatedObject(const std::string& key, std::any value) {
    if (value.has_value()) {
      objects_[key] = std::move(value);
    } else {
      objects_.erase(key);
    }
  }
  // The value under `key`, empty when none.
  std::any associatedObject(const std::string& key) const {
    auto found = objects_.find(key);
    return found == objects_.end() ? std::any() : found->second;
  }

 private:
  std::map<std::string, std::any> objects_;
};

}  // namespace uikit
