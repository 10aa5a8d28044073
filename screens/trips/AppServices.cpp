#include "screens/trips/AppServices.h"

#include <utility>

namespace tallify {
namespace {

std::weak_ptr<AppServices>& installed() {
  static std::weak_ptr<AppServices> services;
  return services;
}

}  // namespace

std::shared_ptr<AppServices> AppServices::shared() { return installed().lock(); }

std::weak_ptr<AppServices> AppServices::install(std::weak_ptr<AppServices> services) {
  return std::exchange(installed(), std::move(services));
}

std::optional<foundation::Error> AppServices::trySaveContext() {
  auto context = viewContext();
  if (!context->hasChanges()) return std::nullopt;
  foundation::Error error;
  if (!context->save(&error)) return error;
  return std::nullopt;
}

}  // namespace tallify
