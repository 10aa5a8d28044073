#include "screens/trips/TallifyContainer.h"

#include "model/TallifyModel.h"
#include "platform/coredata/UndoManager.h"

namespace tallify {

std::shared_ptr<coredata::PersistentContainer> TallifyContainer::open(const foundation::AppHome& home,
                                                                       foundation::Error* error,
                                                                       std::optional<int64_t> maximumPageCount) {
  foundation::Error failure;
  auto documents = home.documentsDirectory(&failure);
  if (!documents) {
    if (error) *error = failure;
    return nullptr;
  }
  auto container = coredata::PersistentContainer::create(TallifyModel::kName, TallifyModel::shared());
  auto description = coredata::PersistentStoreDescription::withURL(*documents / kStoreFileName);
  description.maximumPageCount = maximumPageCount;
  container->setPersistentStoreDescriptions({description});
  std::optional<foundation::Error> loadError;
  container->loadPersistentStores(
      [&](const coredata::PersistentStoreDescription&, const std::optional<foundation::Error>& e) {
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
