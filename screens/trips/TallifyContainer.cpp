/*
 * Builds the application's persistent container. It finds the Documents folder through the app
 * home, forms the store path under the home's resolved root, and loads the store synchronously;
 * only when loading succeeds does the view context get an undo manager.
 */
#include "screens/trips/TallifyContainer.h"

#include <filesystem>
#include <system_error>

#include "model/TallifyModel.h"
#include "platform/coredata/UndoManager.h"

namespace tallify {

std::shared_ptr<coredata::PersistentContainer> TallifyContainer::open(const foundation::AppHome& home,
                                                                       foundation::Error* error,
                                                                       std::optional<int64_t> maximumPageCount) {
  foundation::Error failure;
  auto documents = home.documentsDirectory(&failure);
  if (!documents) {
    // A failed Documents lookup is passed back as it came, and no container is made.
    if (error) *error = failure;
    return nullptr;
  }
  // The home's own path may be the user's link to it; below it the store follows none.
  std::error_code unresolved;
  const std::filesystem::path root = std::filesystem::canonical(home.root(), unresolved);
  // Documents is expressed relative to the home root and joined to the resolved root. With root /a
  // linking to /b and Documents /a/Documents, the store is /b/Documents/Tallify.sqlite; if
  // resolving failed, /a is kept as it stands.
  const std::filesystem::path store =
      (unresolved ? home.root() : root) / documents->lexically_relative(home.root()) / kStoreFileName;
  auto container = coredata::PersistentContainer::create(TallifyModel::kName, TallifyModel::shared());
  auto description = coredata::PersistentStoreDescription::withURL(store);
  description.maximumPageCount = maximumPageCount;
  container->setPersistentStoreDescriptions({description});
  std::optional<foundation::Error> loadError;
  container->loadPersistentStores(
      [&](const coredata::PersistentStoreDescription&, const std::optional<foundation::Error>& e) {
        // Only the first reported error is kept, and it is the one handed back.
        if (e && !loadError) loadError = e;
      });
  if (loadError) {
    if (error) *error = *loadError;
    return nullptr;
  }
  container->viewContext()->setUndoManager(std::make_shared<coredata::UndoManager>());
  return container;
}

}  // namespace tallify
