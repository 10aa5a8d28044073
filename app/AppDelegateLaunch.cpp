// The launch sequence of the application delegate, step by step.

#include "app/AppDelegate.h"
#include "app/FatalError.h"
#include "app/Storyboards.h"
#include "app/UnsavedChangeForTesting.h"
#include "platform/foundation/Bundle.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/material/Screen.h"
#include "platform/ratingprompt/Appirater.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripListViewController.h"

namespace tallify {

bool AppDelegate::didFinishLaunchingWithOptions(const LaunchOptions&) {
  // The screens made from here on reach the store through this delegate.
  if (auto self = weak_from_this().lock()) AppServices::install(self);
  configureRatingPrompt();
  hostframework::RAVApp::configure();
  // On a first run this is where the store is opened and seeded, since preloadData() calls
  // persistentContainer(); otherwise makeTripList() opens it.
  runFirstRunStep();
  applyAppearance();
  auto tripList = makeTripList();
  auto frame = std::make_shared<TripListFabMenuController>(tripList);
  auto root = std::make_shared<TripListRootController>(frame);
  auto newWindow = uikit::make<uikit::UIWindow>(material::Screen::bounds());
  // window_ is set before the window is shown, so window() answers this window from here on.
  window_ = newWindow;
  newWindow->setRootViewController(root);
  newWindow->makeKeyAndVisible();
  leaveUnsavedChangeIfTestAsks(*persistentContainer()->viewContext());
  ratingprompt::Appirater::appLaunched(true);
  return true;
}

void AppDelegate::configureRatingPrompt() {
  using ratingprompt::Appirater;
  const auto bundle = foundation::Bundle::main();
  Appirater::setAppId(bundle.bundleIdentifier().value_or(""));
  Appirater::setDaysUntilPrompt(2.0);
  Appirater::setUsesUntilPrompt(5);
  Appirater::setTimeBeforeReminding(5.0);
  // A TallifyReviewURL value that is not a string is ignored, and no review address is set.
  if (auto url = bundle.objectForInfoDictionaryKey(kReviewURLInfoKey)) {
    if (const auto* text = url->asString()) Appirater::setReviewURL(*text);
  }
}

void AppDelegate::applyAppearance() {
  auto& appearance = uikit::UIAppearance::shared();
  const auto barColor = uikit::UIColor::rgb(9, 108, 126, 1.0);
  appearance.navigationBar.tintColor = uikit::UIColor::whiteColor();
  // The document picker's blue tint is applied only when the system's major version is 11 or
  // higher.
  if (vorare::AppEnvironment::current().osMajorVersion() >= 11) {
    appearance.navigationBarWhenContainedIn["UIDocumentPickerViewController"].tintColor = uikit::UIColor::blueColor();
  }
  appearance.navigationBarWhenContainedIn["NavigationController"].barTintColor = uikit::UIColor::whiteColor();
  appearance.navigationBar.barTintColor = barColor;
  // The alpha of 0.0 is what makes toolbars transparent, whatever the white level.
  appearance.toolbar.barTintColor = uikit::UIColor::white(0.97, 0.0);
}

std::shared_ptr<TripListViewController> AppDelegate::makeTripList() {
  Storyboards::registerIfNeeded();
  auto storyboard = uikit::UIStoryboard::storyboardWithName(Storyboards::kMain);
  // A storyboard that cannot be found gives no scene, which ends in the same fatalError as a scene
  // of the wrong kind.
  auto scene = storyboard ? storyboard->instantiateViewControllerWithIdentifier(Storyboards::kTripListScene) : nullptr;
  // dynamic_pointer_cast yields nullptr for any other controller type.
  auto tripList = std::dynamic_pointer_cast<TripListViewController>(scene);
  if (!tripList) {
    fatalError(std::string("The scene ") + Storyboards::kTripListScene + " of " + Storyboards::kMain +
               " is not a trip list.");
  }
  auto context = persistentContainer()->viewContext();
  tripList->managedObjectContext = context;
  // Each user event ends with the view context's pending changes, so the list's
  // fetched-results controller reports them before the main queue's blocks run.
  std::weak_ptr<coredata::ManagedObjectContext> weakContext = context;
  // The hook holds the context weakly, so it does not keep the context alive and does nothing once
  // the context is gone.
  uikit::UIApplication::shared()->setPendingChangesHook([weakContext] {
    if (auto c = weakContext.lock()) c->processPendingChanges();
  });
  return tripList;
}

}  // namespace tallify
