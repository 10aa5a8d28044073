/*
 * Keeps the process's interop components in a map keyed by protocol under one mutex, and
 * registering replaces by key. An instance is made by copying the creation block under the lock
 * and running it after release, so a block may query or register components itself.
 */
#include "platform/hostframework/ZAVUduduzuza.h"

#include <map>
#include <mutex>

namespace hostframework {
namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, ZAVUduduzuza>& componentRegistry() {
  static std::map<std::string, ZAVUduduzuza> components;
  return components;
}

}  // namespace

void ZAVUduduzuza::registerComponent(ZAVUduduzuza component) {
  std::lock_guard lock(registryMutex());
  // The key is copied before the component is moved into the map.
  auto protocol = component.protocol;
  componentRegistry().insert_or_assign(std::move(protocol), std::move(component));
}

bool ZAVUduduzuza::hasComponentForProtocol(const std::string& protocol) {
  std::lock_guard lock(registryMutex());
  return componentRegistry().count(protocol) > 0;
}

void ZAVUduduzuza::removeAllComponents() {
  std::lock_guard lock(registryMutex());
  componentRegistry().clear();
}

std::any ZAVUduduzuza::makeInstance(const std::string& protocol) {
  CreationBlock block;
  {
    std::lock_guard lock(registryMutex());
    auto found = componentRegistry().find(protocol);
    if (found == componentRegistry().end()) return {};
    block = found->second.creationBlock;
  }
  return block ? block() : std::any();
}

}  // namespace hostframework
