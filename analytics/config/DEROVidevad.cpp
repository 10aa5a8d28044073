#include "analytics/config/DEROVidevad.h"

#include <mutex>

namespace analytics {
namespace {

struct SharedManager {
  // Recursive: a factory may ask for the shared instance of something that asks again;
  // it then gets nullptr instead of a deadlock.
  std::recursive_mutex mutex;
  std::shared_ptr<DEROVidevad> manager;
  std::function<std::shared_ptr<DEROVidevad>()> factory;
  bool making = false;
};

SharedManager& shared() {
  static SharedManager state;
  return state;
}

}  // namespace

std::shared_ptr<DEROVidevad> DEROVidevad::sharedInstance() {
  SharedManager& state = shared();
  std::lock_guard lock(state.mutex);
  if (!state.manager && state.factory && !state.making) {
    state.making = true;
    state.manager = state.factory();
    state.making = false;
  }
  return state.manager;
}

void DEROVidevad::setSharedInstanceFactory(std::function<std::shared_ptr<DEROVidevad>()> factory) {
  std::lock_guard lock(shared().mutex);
  shared().factory = std::move(factory);
}

void DEROVidevad::setSharedInstance(std::shared_ptr<DEROVidevad> manager) {
  std::lock_guard lock(shared().mutex);
  shared().manager = std::move(manager);
}

}  // namespace analytics
