#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/base/Error.h"

namespace coredata {

// Where and how a store is opened (the platform's NSPersistentStoreDescription).
struct PersistentStoreDescription {
  std::filesystem::path url;  // the SQLite file
  std::string type = "SQLite";
  bool shouldAddStoreAsynchronously = false;  // stores are always added synchronously
  bool shouldMigrateStoreAutomatically = true;
  bool shouldInferMappingModelAutomatically = true;
  int busyTimeoutMilliseconds = 1000;
  // The most pages the store may grow to once it is open (see SQLiteStore::Options).
  std::optional<int64_t> maximumPageCount;

  static PersistentStoreDescription withURL(std::filesystem::path url) {
    PersistentStoreDescription d;
    d.url = std::move(url);
    return d;
  }
};

// The model, the store and the view context together (the platform's
// NSPersistentContainer). Handled through std::shared_ptr.
//
// The view context exists from construction; loadPersistentStores() opens the store and
// reads it into the view context. The view context processes its pending changes on the
// main dispatch queue after each change (the end of the run loop's turn), so
// fetched-results controllers hear of changes without an explicit call, and lets go of the
// objects nobody holds each time the main run loop has run its blocks and waits for more
// (ManagedObjectContext::releaseUnheldObjectsAfterTurn); draining the main queue by hand
// does not.
class PersistentContainer {
 public:
  // A container named `name` over `model`. A null model makes every store load fail.
  static std::shared_ptr<PersistentContainer> create(std::string name, std::shared_ptr<const ManagedObjectModel> model);
  ~PersistentContainer();
  PersistentContainer(const PersistentContainer&) = delete;
  PersistentContainer& operator=(const PersistentContainer&) = delete;

  const std::string& name() const { return name_; }
  const std::shared_ptr<const ManagedObjectModel>& managedObjectModel() const { return model_; }

  // The stores loadPersistentStores() opens. Default: none (set one before loading).
  const std::vector<PersistentStoreDescription>& persistentStoreDescriptions() const { return descriptions_; }
  void setPersistentStoreDescriptions(std::vector<PersistentStoreDescription> descriptions) {
    descriptions_ = std::move(descriptions);
  }

  // Opens each described store, synchronously, and calls `completion` once per
  // description with nothing or the error that kept it from loading (a file that is not
  // a store, an incompatible model, an unreadable row, a second store: the view context
  // holds exactly one). A store that fails to load leaves its file untouched and the
  // view context without a store.
  using LoadCompletion = std::function<void(const PersistentStoreDescription&, const std::optional<foundation::Error>&)>;
  void loadPersistentStores(const LoadCompletion& completion);

  const std::shared_ptr<ManagedObjectContext>& viewContext() const { return viewContext_; }

 private:
  PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model);

  std::string name_;
  std::shared_ptr<const ManagedObjectModel> model_;
  std::vector<PersistentStoreDescription> descriptions_;
  std::shared_ptr<ManagedObjectContext> viewContext_;
  uint64_t runLoopObserver_ = 0;
};

}  // namespace coredata
