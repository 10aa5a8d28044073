#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostframework {

// When the host makes a component's instance. Only Lazy is used here: on request.
enum class ZAVInstantiationTiming { Lazy, AlwaysEager, EagerInDefaultApp };

// An interop component: what one library offers others under a protocol name, and how to
// make an instance of it. Libraries register their components with the process's registry
// (registerComponent); others ask the registry for the protocol. Instances are made on
// every request and not cached: a caller keeps what it was given.
struct ZAVUduduzuza {
  // Makes a new instance: a std::shared_ptr<T> of the protocol's type, held in a std::any.
  using CreationBlock = std::function<std::any()>;

  std::string protocol;
  ZAVInstantiationTiming instantiationTiming = ZAVInstantiationTiming::Lazy;
  std::vector<std::string> dependencies;
  CreationBlock creationBlock;

  static ZAVUduduzuza componentWithProtocol(std::string protocol, ZAVInstantiationTiming timing,
                                            std::vector<std::string> dependencies, CreationBlock creationBlock) {
    return ZAVUduduzuza{std::move(protocol), timing, std::move(dependencies), std::move(creationBlock)};
  }

  // --- The process's registry. Thread-safe; creation blocks run without its lock held.
  // Adds `component`; a second component for the same protocol replaces the first.
  static void registerComponent(ZAVUduduzuza component);
  // A new instance of the component for `protocol`, or nullptr when none is registered,
  // its block makes nothing, or what it makes is not a std::shared_ptr<T>.
  template <class T>
  static std::shared_ptr<T> instanceForProtocol(const std::string& protocol) {
    std::any made = makeInstance(protocol);
    if (auto* typed = std::any_cast<std::shared_ptr<T>>(&made)) return *typed;
    return nullptr;
  }
  static bool hasComponentForProtocol(const std::string& protocol);
  // Forgets every component (tests).
  static void removeAllComponents();

 private:
  static std::any makeInstance(const std::string& protocol);
};

}  // namespace hostframework
