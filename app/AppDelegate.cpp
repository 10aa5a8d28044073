#include "app/AppDelegate.h"

#include "app/FatalError.h"
#include "app/UndoEventScope.h"
#include "model/CurrencyXmlParser.h"
#include "model/ExpenseType.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ratingprompt/Appirater.h"
#include "screens/trips/EditingSession.h"

namespace tallify {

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
  saveContext();
}

std::shared_ptr<coredata::PersistentContainer> AppDelegate::persistentContainer() {
  if (persistentContainer_) return persistentContainer_;
  foundation::Error error;
  auto container = TallifyContainer::open(foundation::AppHome::current(), &error);
  if (!container) {
    const auto& home = foundation::AppHome::current();
    fatalStoreError(unresolvedErrorMessage(error),
                    home.pathFor(foundation::AppHome::Directory::Documents) / TallifyContainer::kStoreFileName);
  }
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
  return std::make_shared<UndoEventScope>([weakSelf]() -> std::shared_ptr<coredata::UndoManager> {
    auto owner = weakSelf.lock();
    return owner ? owner->viewContext()->undoManager() : nullptr;
  });
}

void AppDelegate::runFirstRunStep() {
  auto& defaults = foundation::UserDefaults::standard();
  if (defaults.objectForKey(kFirstRunKey)) return;
  preloadData();
  // Now lies within the dates a property list holds, so the mark is always set; a failed
  // write leaves it in memory for the write at exit.
  (void)defaults.setObject(foundation::PlistValue(foundation::Date::now()), kFirstRunKey);
  defaults.synchronizeOrWarn();
}

void AppDelegate::preloadData() {
  auto context = persistentContainer()->viewContext();
  std::optional<std::filesystem::path> url;
  if (auto path = foundation::Bundle::main().pathForResource("currencies", "xml")) url = *path;
  // The loader reports a broken list itself (a missing one gives no currencies); the types
  // and the save go on either way.
  (void)CurrencyXmlParser::loadCurrencies(url, context.get());
  ExpenseType::preloadTypes(context.get());
  saveContext();
}

void saveViewContextIfChanged() {
  if (auto delegate = AppDelegate::shared()) delegate->saveViewContextIfChanged();
}

}  // namespace tallify
