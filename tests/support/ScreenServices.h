#pragma once

// The screens' AppServices in tests: over a context the test made, or over a store made as
// the application makes its own. Header-only; a target that uses it links the trip screens
// (tf_screens_trips) and SQLite.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentContainer.h"
#include "platform/foundation/AppHome.h"
#include "platform/base/Error.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/TallifyContainer.h"
#include "tests/support/StoreLock.h"

namespace testsupport {

// Thrown by the test services where the application would end the process (a failed
// saveContext or saveViewContextIfChanged), so a test can see it.
struct ProcessEnded {
  foundation::Error error;
  bool withMessage;  // saveContext ends with the "Unresolved error" text, the other without
};

// AppServices over a given view context.
class TestAppServices : public tallify::AppServices {
 public:
  explicit TestAppServices(std::shared_ptr<coredata::ManagedObjectContext> context) : context_(std::move(context)) {}

  std::shared_ptr<coredata::ManagedObjectContext> viewContext() override { return context_; }
  void saveContext() override {
    if (foundation::Error error; !trySaveContext(&error)) throw ProcessEnded{error, true};
  }
  void saveViewContextIfChanged() override {
    if (foundation::Error error; !trySaveContext(&error)) throw ProcessEnded{error, false};
  }

 private:
  std::shared_ptr<coredata::ManagedObjectContext> context_;
};

// Installs TestAppServices as the screens' AppServices while alive, then puts back the
// services installed before.
//
// Store-backed (the default constructor): the container is made as the application makes
// it (TallifyContainer::open over the current app home: "Tallify.sqlite" in its Documents,
// a new undo manager on the view context), so saves really write and undo really undoes.
// Set up an app home first (ScopedTestEnvironment). Throws std::runtime_error when the
// store cannot be opened.
class ScopedScreenServices {
 public:
  ScopedScreenServices() : home_(foundation::AppHome::current()) {
    foundation::Error error;
    container_ = tallify::TallifyContainer::open(home_, &error);
    if (!container_) throw std::runtime_error("cannot open the store: " + error.description());
    install(container_->viewContext());
  }
  // Over `context` (a store-less context: every save that has something to write fails).
  explicit ScopedScreenServices(std::shared_ptr<coredata::ManagedObjectContext> context)
      : home_(foundation::AppHome::current()) {
    install(std::move(context));
  }
  ~ScopedScreenServices() { tallify::AppServices::install(previous_); }
  ScopedScreenServices(const ScopedScreenServices&) = delete;
  ScopedScreenServices& operator=(const ScopedScreenServices&) = delete;

  const std::shared_ptr<TestAppServices>& services() const { return services_; }
  std::shared_ptr<coredata::ManagedObjectContext> context() const { return services_->viewContext(); }
  // The container; nullptr over a store-less context.
  const std::shared_ptr<coredata::PersistentContainer>& container() const { return container_; }

  // The store file.
  std::filesystem::path storeFile() const {
    return home_.root() / "Documents" / tallify::TallifyContainer::kStoreFileName;
  }
  // A second container over the same store, opened now as the next launch would open it:
  // what it reads is what the saves wrote.
  std::shared_ptr<coredata::PersistentContainer> openAgain() const {
    foundation::Error error;
    auto again = tallify::TallifyContainer::open(home_, &error);
    if (!again) throw std::runtime_error("cannot open the store again: " + error.description());
    return again;
  }
  // Makes the saves fail until the answer is released or destroyed.
  std::unique_ptr<StoreLock> lockStore() const { return std::make_unique<StoreLock>(storeFile()); }

 private:
  void install(std::shared_ptr<coredata::ManagedObjectContext> context) {
    services_ = std::make_shared<TestAppServices>(std::move(context));
    previous_ = tallify::AppServices::install(services_);
  }

  foundation::AppHome home_;
  std::shared_ptr<coredata::PersistentContainer> container_;
  std::shared_ptr<TestAppServices> services_;
  std::weak_ptr<tallify::AppServices> previous_;
};

}  // namespace testsupport
