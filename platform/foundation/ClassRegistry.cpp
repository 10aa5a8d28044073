/*
 * Keeps registered class names in one mutex-guarded multiset, so each registration adds a count
 * and each unregistration removes just one.
 */
#include "platform/foundation/ClassRegistry.h"

#include <functional>
#include <mutex>
#include <set>

namespace foundation {
namespace {

std::mutex gClassesMutex;
std::multiset<std::string, std::less<>>& classesSlot() {
  static std::multiset<std::string, std::less<>> classes;
  return classes;
}

}  // namespace

void registerClass(std::string name) {
  std::lock_guard lock(gClassesMutex);
  classesSlot().insert(std::move(name));
}

void unregisterClass(std::string_view name) {
  std::lock_guard lock(gClassesMutex);
  auto& classes = classesSlot();
  // find locates one copy, and erasing that iterator rather than the key leaves other
  // registrations of the same name in place.
  auto found = classes.find(name);
  if (found != classes.end()) classes.erase(found);
}

bool isClassRegistered(std::string_view name) {
  std::lock_guard lock(gClassesMutex);
  return classesSlot().contains(name);
}

}  // namespace foundation
