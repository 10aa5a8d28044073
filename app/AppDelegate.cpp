#include "app/AppDelegate.h"

#include "app/FatalError.h"
#include "model/CurrencyXmlParser.h"
#include "model/ExpenseType.h"
#include "model/TallifyModel.h"
#include "platform/coredata/UndoManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ratingprompt/Appirater.h"

namespace tallify {

std::shared_ptr<AppDelegate> AppDelegate::shared() {
  return std::dynamic_pointer_cast<AppDelegate>(uikit::UIApplication::shared()->delegate());
}

void AppDelegate::setShared(std::shared_ptr<AppDelegate> delegate) {
  uikit::UIApplication::shared()->setDelegate(std::move(delegate));
}

void AppDelegate::applicationWillEnterForeground() { ratingprompt::Appirater::appEnteredForeground(true); }

void AppDelegate::applicationWillTerminate() { saveContext(); }

std::shared_ptr<coredata::PersistentContainer> AppDelegate::persistentContainer() {
  if (persistentContainer_) return persistentContainer_;
  auto container = coredata::PersistentContainer::create(TallifyModel::kName, TallifyModel::shared());
  foundation::Error error;
  auto documents = foundation::AppHome::current().documentsDirectory(&error);
  if (!documents) fatalError(unresolvedErrorMessage(error));
  container->setPersistentStoreDescriptions(
      {coredata::PersistentStoreDescription::withURL(*documents / kStoreFileName)});
  container->loadPersistentStores(
      [](const coredata::PersistentStoreDescription&, const std::optional<foundation::Error>& loadError) {
        if (loadError) fatalError(unresolvedErrorMessage(*loadError));
      });
  container->viewContext()->setUndoManager(std::make_shared<coredata::UndoManager>());
  persistentContainer_ = container;
  return container;
}

void AppDelegate::saveContext() {
  auto context = persistentContainer()->viewContext();
  if (!context->hasChanges()) return;
  foundation::Error error;
  if (!context->save(&error)) fatalError(unresolvedErrorMessage(error));
}

void AppDelegate::runFirstRunStep() {
  auto& defaults = foundation::UserDefaults::standard();
  if (defaults.objectForKey(kFirstRunKey)) return;
  preloadData();
  defaults.setObject(foundation::PlistValue(foundation::Date::now()), kFirstRunKey);
  defaults.synchronize();
}

void AppDelegate::preloadData() {
  auto context = persistentContainer()->viewContext();
  std::optional<std::filesystem::path> url;
  if (auto path = foundation::Bundle::main().pathForResource("currencies", "xml")) url = *path;
  CurrencyXmlParser::loadCurrencies(url, context.get());
  ExpenseType::preloadTypes(context.get());
  saveContext();
}

void saveViewContextIfChanged() {
  auto delegate = AppDelegate::shared();
  if (!delegate) return;
  auto context = delegate->persistentContainer()->viewContext();
  if (context->hasChanges() && !context->save()) abortWithoutMessage();
}

}  // namespace tallify
