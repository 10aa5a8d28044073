#pragma once

#include <memory>
#include <string>

#include "platform/coredata/PersistentContainer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/EventScope.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/TallifyContainer.h"

namespace tallify {

class TripListViewController;

// The application's delegate: the one route to the store, the launch sequence and the
// life-cycle callbacks, and the screens' AppServices. Handled through std::shared_ptr; the
// application's instance is shared() (the platform's shared application's delegate).
//
// The store: persistentContainer() builds, on first use, the container of
// TallifyContainer::open over the current app home ("Tallify.sqlite" in its Documents
// folder, a new undo manager on the view context). A store that cannot be loaded (not a
// store, an incompatible model, a read error, a full disk) or a Documents folder that
// cannot be made ends the process through fatalStoreError with
// unresolvedErrorMessage(error) (then what to do, and exit status 1); the store file is
// left as it was. TALLIFY_TEST_STORE_MAX_PAGES (tests only) keeps the store from growing
// beyond that many pages, as a full disk would.
//
// The screens reach the view context and the saves through AppServices: the delegate
// installs itself there when it launches and when it becomes the shared delegate.
//
// The launch (didFinishLaunchingWithOptions) runs, in this order, each step an operation of
// its own in AppDelegateLaunch.cpp, and answers true:
//  0. itself as the screens' AppServices;
//  1. the rating prompt's configuration (configureRatingPrompt);
//  2. the host framework's configure (it starts the registered components);
//  3. the first-run step (runFirstRunStep);
//  4. the bars' appearance (applyAppearance);
//  5. the trip list, scene "TripListController" of "MainStoryboard" (the application's
//     storyboards are registered first when that storyboard is not), given the view
//     context; the run loop is made to deliver the view context's pending changes after
//     each event (uikit::UIApplication's pending-changes hook);
//  6. the trip list inside a TripListFabMenuController inside a TripListRootController;
//  7. a new window of the screen's size with that root, made key and visible (window());
//  8. the rating prompt told of the launch.
class AppDelegate : public uikit::UIApplicationDelegate,
                    public AppServices,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  using LaunchOptions = uikit::UIApplicationDelegate::LaunchOptions;

  AppDelegate() = default;
  virtual ~AppDelegate() = default;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The shared uikit::UIApplication's delegate when it is an AppDelegate, else nullptr.
  static std::shared_ptr<AppDelegate> shared();
  // Makes `delegate` the shared application's delegate (held strongly there) and installs
  // it as the screens' AppServices (nullptr: neither).
  static void setShared(std::shared_ptr<AppDelegate> delegate);

  // --- Life cycle ----------------------------------------------------------------------
  // The launch sequence; the options are not read. Answers true.
  bool didFinishLaunchingWithOptions(const LaunchOptions& options) override;
  void applicationWillResignActive() override {}
  void applicationDidEnterBackground() override {}
  // Tells the rating prompt, which counts a use.
  void applicationWillEnterForeground() override;
  void applicationDidBecomeActive() override {}
  // Ends every editor's session still open on the view context by its Cancel (what no
  // editor accepted is not stored), then saves the view context if it has changes. A save
  // that fails does not end the process (the way out goes on): it writes
  // unresolvedErrorMessage(error), then which changes are lost (counted by entity), the
  // store's path and what to do, to standard error, and terminationSaveFailed() turns true.
  void applicationWillTerminate() override;
  // Whether the save of applicationWillTerminate failed: the program's end then has status 1.
  bool terminationSaveFailed() const { return terminationSaveFailed_; }
  // The view context's changes not saved yet, counted by entity as the failed last save
  // lists them ("new: 1 Expense, 1 Payer; changed: 1 Trip"); "" when there are none or the
  // store is not open.
  std::string unsavedChanges();

  // The window the launch made; nullptr before.
  const std::shared_ptr<uikit::UIWindow>& window() const { return window_; }
  void setWindow(std::shared_ptr<uikit::UIWindow> window) { window_ = std::move(window); }

  // --- Store ---------------------------------------------------------------------------
  // The container, built and loaded on first use (see above) and kept for the life of the
  // delegate.
  std::shared_ptr<coredata::PersistentContainer> persistentContainer();
  // --- AppServices -----------------------------------------------------------------------
  // persistentContainer()'s view context.
  std::shared_ptr<coredata::ManagedObjectContext> viewContext() override;
  // Saves the view context when it has changes; a failed save ends the process through
  // fatalError with unresolvedErrorMessage(error). No changes: the store is not touched.
  void saveContext() override;
  // The same, but a failed save ends the process without a message (abortWithoutMessage).
  void saveViewContextIfChanged() override;

  // The bracket of the renderer's events in the view context's undo manager
  // (UndoEventScope), as the program hands it to its server: an event taken back closes
  // the screens it opened and forgets the editors' sessions it took back; one that saved
  // is not taken back. Holds the delegate weakly: once the delegate has gone, events are
  // not bracketed.
  std::shared_ptr<web::EventScope> makeEventScope();

  // --- First run -----------------------------------------------------------------------
  // When the user default "firstRun" is absent (a value of any type counts as present):
  // preloadData(), then "firstRun" = now, then the defaults are synchronized.
  void runFirstRunStep();
  // Seeds the view context: the currencies of the bundle resource "currencies" of type
  // "xml" (none when it is missing or unreadable), then the two expense types, then saves
  // it. Codes the store already holds are not added again, so seeding a seeded store adds
  // nothing. A save the store cannot write (a full disk, an I/O error) writes nothing and
  // ends the process through fatalStoreError (StoreAccess::Save: the error, what to do,
  // exit status 1), before "firstRun" is set, so the next start seeds again; any other
  // failed save ends it through fatalError.
  void preloadData();

  // --- The other launch steps (AppDelegateLaunch.cpp) ----------------------------------
  // The rating prompt: app id (the bundle identifier), 2 days and 5 uses until a prompt,
  // 5 days before reminding, and the review address of Info.plist "TallifyReviewURL" when
  // there is one.
  void configureRatingPrompt();
  // The bars: navigation bars white-tinted over the theme colour (white inside the kit's
  // navigation controller), blue-tinted inside the document picker on systems from 11 on,
  // toolbars transparent.
  void applyAppearance();
  // The first screen (step 5). A scene that is not a trip list ends the process.
  std::shared_ptr<TripListViewController> makeTripList();

  static constexpr const char* kFirstRunKey = "firstRun";
  static constexpr const char* kStoreFileName = TallifyContainer::kStoreFileName;
  static constexpr const char* kReviewURLInfoKey = "TallifyReviewURL";

 private:
  std::shared_ptr<coredata::PersistentContainer> persistentContainer_;
  std::shared_ptr<uikit::UIWindow> window_;
  bool terminationSaveFailed_ = false;
};

// The shared application delegate's saveViewContextIfChanged(). Nothing without a shared
// delegate.
void saveViewContextIfChanged();

}  // namespace tallify
