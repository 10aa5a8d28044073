#pragma once

#include <mutex>
#include <utility>

namespace analytics {

// A factory that a library built on top of the engine installs at load time, so the engine
// can make that library's components without linking it. Empty until installed.
// Thread-safe.
template <typename Factory>
class ZIVInstalledFactory {
 public:
  // A copy of the installed factory (empty when none), so it is called outside the lock.
  Factory get() const {
    std::lock_guard lock(mutex_);
    return factory_;
  }
  void set(Factory factory) {
    std::lock_guard lock(mutex_);
    factory_ = std::move(factory);
  }

 private:
  mutable std::mutex mutex_;
  Factory factory_;
};

}  // namespace analytics
