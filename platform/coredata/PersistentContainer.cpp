/*
 * Creates the container's view context at construction, sends its pending-change processing to the
 * main queue and its release of unheld objects to a main run loop observer, and on request opens
 * each described SQLite store into that one context.
 */
#include "platform/coredata/PersistentContainer.h"

#include "platform/coredata/CoreDataError.h"
#include "platform/coredata/SQLiteStore.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

namespace coredata {

std::shared_ptr<PersistentContainer> PersistentContainer::create(std::string name,
                                                                 std::shared_ptr<const ManagedObjectModel> model) {
  // The constructor is private, so std::make_shared cannot reach it.
  return std::shared_ptr<PersistentContainer>(new PersistentContainer(std::move(name), std::move(model)));
}

namespace {

// An empty model for a container that was given none, so the view context still exists.
std::shared_ptr<const ManagedObjectModel> emptyModel(const std::string& name) {
  // A model without entities has nothing to check, so build() returns a model here.
  return ModelBuilder(name, 1).build();
}

}  // namespace

PersistentContainer::PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model)
    : name_(std::move(name)), model_(std::move(model)) {
  // model_ itself stays null in that case, and that is what makes loadPersistentStores fail for
  // every description.
  viewContext_ = ManagedObjectContext::create(model_ ? model_ : emptyModel(name_));
  viewContext_->setPendingChangesScheduler(
      [](std::function<void()> task) { dispatch::Queue::main()->async(std::move(task)); });
  // Between turns no call holds a raw pointer into the graph: the one safe moment.
  std::weak_ptr<ManagedObjectContext> weak = viewContext_;
  // The observer holds a weak pointer, so it neither keeps the context alive nor touches it after
  // it is destroyed.
  runLoopObserver_ = dispatch::RunLoop::main().addObserver([weak] {
    if (auto context = weak.lock()) context->releaseUnheldObjectsAfterTurn();
  });
}

PersistentContainer::~PersistentContainer() { dispatch::RunLoop::main().removeObserver(runLoopObserver_); }

void PersistentContainer::loadPersistentStores(const LoadCompletion& completion) {
  // The checks run in order: a missing model, then the store type, then an already attached store;
  // the file is opened only when all of them pass.
  for (const auto& description : descriptions_) {
    std::optional<foundation::Error> result;
    foundation::Error error;
    if (!model_) {
      result = makeError(kPersistentStoreOpenError, "Cannot load the model named " + name_ + ".",
                         {{"path", description.url.string()}});
    } else if (description.type != "SQLite") {
      result = makeError(kPersistentStoreOpenError, "Unsupported store type " + description.type + ".");
    } else if (viewContext_->hasPersistentStore()) {
      result = makeError(kPersistentStoreOpenError, "The view context already has a store.",
                         {{"path", description.url.string()}});
    } else {
      SQLiteStore::Options options;
      options.busyTimeoutMilliseconds = description.busyTimeoutMilliseconds;
      options.maximumPageCount = description.maximumPageCount;
      auto store = SQLiteStore::open(description.url, model_, options, &error);
      // Either open() or attachStore() fills error, and the same error is reported for both
      // failures.
      if (!store || !viewContext_->attachStore(std::move(store), &error)) result = error;
    }
    // Called for every description, with nullopt when the store loaded.
    if (completion) completion(description, result);
  }
}

}  // namespace coredata
