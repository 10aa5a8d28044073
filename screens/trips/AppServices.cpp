/*
 * Holds the installed services in a process-wide weak slot; shared() locks that slot and install()
 * swaps it.
 */
#include "screens/trips/AppServices.h"

#include <utility>

namespace tallify {
namespace {

std::weak_ptr<AppServices>& installed() {
  static std::weak_ptr<AppServices> services;
  return services;
}

}  // namespace

// Returns null once the owner has released the services.
std::shared_ptr<AppServices> AppServices::shared() { return installed().lock(); }

std::weak_ptr<AppServices> AppServices::install(std::weak_ptr<AppServices> services) {
  return std::exchange(installed(), std::move(services));
}

bool AppServices::trySaveContext(foundation::Error* error) {
  auto context = viewContext();
  // Short-circuits: with nothing to save it returns true without calling save.
  return !context->needsSave() || context->save(error);
}

}  // namespace tallify
