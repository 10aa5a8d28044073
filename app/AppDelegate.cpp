#include "app/AppDelegate.h"

#include <charconv>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "app/FatalError.h"
#include "app/ShownScreens.h"
#include "app/UndoEventScope.h"
#include "model/CurrencyXmlParser.h"
#include "model/ExpenseType.h"
#include "platform/console/Console.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ratingprompt/Appirater.h"
#include "screens/trips/EditingSession.h"

namespace tallify {

namespace {

// The store file of the current app home.
std::filesystem::path storePath() {
  return foundation::AppHome::current().pathFor(foundation::AppHome::Directory::Documents) /
         TallifyContainer::kStoreFileName;
}

// TALLIFY_TEST_STORE_MAX_PAGES (tests only): the store may not grow beyond that many pages
// (at least its size when opened), as on a full disk, so that tests can make its saves fail.
std::optional<int64_t> storePageLimitForTesting() {
  const char* text = foundation::FileManager::nonEmptyEnvironmentValue("TALLIFY_TEST_STORE_MAX_PAGES");
  if (!text) return std::nullopt;
  int64_t pages = 0;
  const char* end = text + std::strlen(text);
  auto [stop, ec] = std::from_chars(text, end, pages);
  if (ec != std::errc() || stop != end || pages < 1) return std::nullopt;
  return pages;
}

// The context's unsaved changes, counted by entity: "new: 1 Expense, 2 Payer; changed:
// 1 Trip; deleted: 1 Member".
std::string describeChanges(const coredata::ManagedObjectContext& context) {
  std::string out;
  const std::pair<const char*, std::vector<std::shared_ptr<coredata::ManagedObject>>> kinds[] = {
      {"new", context.insertedObjects()}, {"changed", context.updatedObjects()}, {"deleted", context.deletedObjects()}};
  for (const auto& [kind, objects] : kinds) {
    if (objects.empty()) continue;
    std::map<std::string, size_t> byEntity;
    for (const auto& object : objects) ++byEntity[object->entity().name()];
    std::string counts;
    for (const auto& [entity, count] : byEntity) {
      counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + entity;
    }
    out += (out.empty() ? "" : "; ") + std::string(kind) + ": " + counts;
  }
  return out;
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::shared() {
  return std::dynamic_pointer_cast<AppDelegate>(uikit::UIApplication::shared()->delegate());
}

void AppDelegate::setShared(std::shared_ptr<AppDelegate> delegate) {
  AppServices::install(delegate);
  uikit::UIApplication::shared()->setDelegate(std::move(delegate));
}

void AppDelegate::applicationWillEnterForeground() { ratingprompt::Appirater::appEnteredForeground(true); }

void AppDelegate::applicationWillTerminate() {
  // The final save stores what the screens saved or left to it, never an editor's
  // unfinished work: an expense or trip the editor's checks have not passed.
  if (persistentContainer_) (void)cancelOpenEditingSessions(*persistentContainer_->viewContext());
  foundation::Error error;
  if (trySaveContext(&error)) return;
  // The program ends all the same (its other work still finishes on the way out): what is
  // lost is said, and the end's status tells it failed.
  terminationSaveFailed_ = true;
  console::writeLine(console::Channel::StandardError, unresolvedErrorMessage(error));
  console::writeLine(console::Channel::StandardError,
                     "Tallify could not save its last changes (" + describeChanges(*viewContext()) + ") to its store " +
                         storePath().string() + "; they are lost. " + storeRemedy(error) +
                         " before Tallify starts again.");
}

std::string AppDelegate::unsavedChanges() {
  if (!persistentContainer_ || !persistentContainer_->viewContext()->hasChanges()) return "";
  return describeChanges(*persistentContainer_->viewContext());
}

std::shared_ptr<coredata::PersistentContainer> AppDelegate::persistentContainer() {
  if (persistentContainer_) return persistentContainer_;
  foundation::Error error;
  auto container = TallifyContainer::open(foundation::AppHome::current(), &error, storePageLimitForTesting());
  if (!container) fatalStoreError(error, storePath());
  persistentContainer_ = container;
  return container;
}

std::shared_ptr<coredata::ManagedObjectContext> AppDelegate::viewContext() {
  return persistentContainer()->viewContext();
}

void AppDelegate::saveContext() {
  if (foundation::Error error; !trySaveContext(&error)) fatalError(unresolvedErrorMessage(error));
}

void AppDelegate::saveViewContextIfChanged() {
  if (!trySaveContext()) abortWithoutMessage();
}

std::shared_ptr<web::EventScope> AppDelegate::makeEventScope() {
  std::weak_ptr<AppDelegate> weakSelf = shared_from_this();
  auto undoManager = [weakSelf]() -> std::shared_ptr<coredata::UndoManager> {
    auto owner = weakSelf.lock();
    return owner ? owner->viewContext()->undoManager() : nullptr;
  };
  auto saves = [weakSelf]() -> uint64_t {
    auto owner = weakSelf.lock();
    return owner ? owner->viewContext()->saveCount() : 0;
  };
  // What an event taken back leaves: the lists told at once that its objects went, its
  // editors' sessions forgotten, and the screens it opened closed.
  auto screens = [weakSelf]() -> std::function<void()> {
    auto owner = weakSelf.lock();
    if (!owner || !owner->window()) return {};
    return [weakSelf, shown = ShownScreens(*owner->window())]() mutable {
      auto owner = weakSelf.lock();
      if (!owner) return;
      auto context = owner->viewContext();
      context->processPendingChanges();
      forgetEditingSessionsTakenBack(*context);
      shown.closeWhatOpenedSince();
    };
  };
  return std::make_shared<UndoEventScope>(undoManager, saves, screens);
}

void AppDelegate::runFirstRunStep() {
  auto& defaults = foundation::UserDefaults::standard();
  if (defaults.objectForKey(kFirstRunKey)) return;
  preloadData();
  // Now lies within the dates a property list holds, so the mark is always set; a failed
  // write leaves it in memory for the write at exit.
  (void)defaults.setObject(foundation::PlistValue(foundation::Date::now()), kFirstRunKey);
  (void)defaults.synchronizeOrWarn();
}

void AppDelegate::preloadData() {
  auto context = persistentContainer()->viewContext();
  std::optional<std::filesystem::path> url;
  if (auto path = foundation::Bundle::main().pathForResource("currencies", "xml")) url = *path;
  // The loader reports a broken list itself (a missing one gives no currencies); the types
  // and the save go on either way.
  (void)CurrencyXmlParser::loadCurrencies(url, context.get());
  ExpenseType::preloadTypes(context.get());
  foundation::Error error;
  if (trySaveContext(&error)) return;
  // Nothing of the seeding was written and "firstRun" is not set: the next start seeds the
  // store whole. A store that cannot be written is the user's to mend, not a fault.
  if (isStoreWriteFailure(error)) fatalStoreError(error, storePath(), StoreAccess::Save);
  fatalError(unresolvedErrorMessage(error));
}

void saveViewContextIfChanged() {
  if (auto delegate = AppDelegate::shared()) delegate->saveViewContextIfChanged();
}

}  // namespace tallify
