#pragma once

#include <filesystem>
#include <memory>

#include "model/TallifyModel.h"
#include "platform/coredata/PersistentContainer.h"

namespace tallify::test {

// A view context over the Tallify model with no store.
inline std::shared_ptr<coredata::ManagedObjectContext> memoryContext() {
  return coredata::ManagedObjectContext::create(TallifyModel::shared());
}

// A loaded container over the store file `file`.
inline std::shared_ptr<coredata::PersistentContainer> openStore(const std::filesystem::path& file) {
  auto container = coredata::PersistentContainer::create("Tallify", TallifyModel::shared());
  container->setPersistentStoreDescriptions({coredata::PersistentStoreDescription::withURL(file)});
  container->loadPersistentStores([](const auto&, const std::optional<foundation::Error>& error) {
    if (error) throw std::runtime_error(error->description());
  });
  return container;
}

}  // namespace tallify::test
