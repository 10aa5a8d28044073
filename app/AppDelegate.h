#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/coredata/PersistentContainer.h"

namespace tallify {

// The application's delegate: the one route to the store, the launch sequence and the
// life-cycle callbacks. Handled through std::shared_ptr; the application's instance is
// shared() (the platform's shared application's delegate).
//
// The store: persistentContainer() builds, on first use, the container "Tallify" over the
// Tallify model with its store "Tallify.sqlite" in the current app home's Documents folder
// (created when missing), loads it synchronously and gives its view context a new undo
// manager. A store that cannot be loaded (not a store, an incompatible model, a read
// error) or a Documents folder that cannot be made ends the process through fatalError
// with unresolvedErrorMessage(error); the store file is left as it was.
//
// The launch (didFinishLaunchingWithOptions) runs its steps in order, each an operation of
// its own in AppDelegateLaunch.cpp (now: the first-run step), and answers true.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
 public:
  using LaunchOptions = std::map<std::string, std::string>;

  AppDelegate() = default;
  virtual ~AppDelegate() = default;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The application's delegate, or nullptr before setShared.
  static std::shared_ptr<AppDelegate> shared();
  static void setShared(std::shared_ptr<AppDelegate> delegate);

  // --- Life cycle ----------------------------------------------------------------------
  // The launch sequence; the options are not read. Answers true.
  virtual bool didFinishLaunchingWithOptions(const LaunchOptions& options);
  virtual void applicationWillResignActive() {}
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void applicationDidBecomeActive() {}
  // Saves the view context if it has changes (saveContext).
  virtual void applicationWillTerminate();

  // --- Store ---------------------------------------------------------------------------
  // The container, built and loaded on first use (see above) and kept for the life of the
  // delegate.
  std::shared_ptr<coredata::PersistentContainer> persistentContainer();
  // Saves the view context when it has changes; a failed save ends the process through
  // fatalError with unresolvedErrorMessage(error). No changes: the store is not touched.
  void saveContext();

  // --- First run -----------------------------------------------------------------------
  // When the user default "firstRun" is absent (a value of any type counts as present):
  // preloadData(), then "firstRun" = now, then the defaults are synchronized.
  void runFirstRunStep();
  // Seeds the view context: the currencies of the bundle resource "currencies" of type
  // "xml" (none when it is missing or unreadable), then the two expense types, then
  // saveContext(). Codes the store already holds are not added again, so seeding a seeded
  // store adds nothing.
  void preloadData();

  static constexpr const char* kFirstRunKey = "firstRun";
  static constexpr const char* kStoreFileName = "Tallify.sqlite";

 private:
  std::shared_ptr<coredata::PersistentContainer> persistentContainer_;
};

// Saves the shared application delegate's view context when it has changes. A failed
// save ends the process without a message (abortWithoutMessage). Nothing without a
// shared delegate.
void saveViewContextIfChanged();

}  // namespace tallify
