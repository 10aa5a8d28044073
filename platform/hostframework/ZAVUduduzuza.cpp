#include "platform/hostframework/ZAVUduduzuza.h"

#include <map>
#include <mutex>

namespace hostframework {
namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, ZAVUduduzuza>& registry() {
  static std::map<std::string, ZAVUduduzuza> components;
  return components;
}

}  // namespace

void ZAVUduduzuza::registerComponent(ZAVUduduzuza component) {
  std::lock_guard lock(registryMutex());
  auto protocol = component.protocol;
  registry().insert_or_assign(std::move(protocol), std::move(component));
}

bool ZAVUduduzuza::hasComponentForProtocol(const std::string& protocol) {
  std::lock_guard lock(registryMutex());
  return registry().count(protocol) > 0;
}

void ZAVUduduzuza::removeAllComponents() {
  std::lock_guard lock(registryMutex());
  registry().clear();
}

std::any ZAVUduduzuza::makeInstance(const std::string& protocol) {
  CreationBlock block;
  {
    std::lock_guard lock(registryMutex());
    auto found = registry().find(protocol);
    if (found == registry().end()) return {};
    block = found->second.creationBlock;
  }
  return block ? block() : std::any();
}

}  // namespace hostframework
