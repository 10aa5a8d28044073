/*
 * Builds a trip's tabbed screen and pushes it. Each scene is made from its storyboard and handed
 * the trip weakly, then the installed container maker wraps the scenes.
 * TripScreenContainers::install must therefore have run before openTrip is called.
 */
#include "screens/trips/ExpenseListService.h"

#include "model/Trip.h"
#include "platform/uikit/ProgrammingError.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/ExpensesViewControllerDelegate.h"

namespace tallify {

namespace {

std::shared_ptr<TripScreenContainers>& installedContainers() {
  // A function-local static, so there is one installed maker for the whole program, created on
  // first use.
  static std::shared_ptr<TripScreenContainers> containers;
  return containers;
}

// A new controller of `scene` in `storyboard`, handed `trip`.
std::shared_ptr<uikit::UIViewController> tripScene(const char* storyboard, const char* scene,
                                                   const std::weak_ptr<Trip>& trip) {
  auto board = uikit::UIStoryboard::storyboardWithName(storyboard);
  auto controller = board ? board->instantiateViewControllerWithIdentifier(scene) : nullptr;
  // A controller that does not adopt TripScreen fails the same way as a missing scene.
  auto* screen = dynamic_cast<TripScreen*>(controller.get());
  if (!screen) {
    throw uikit::ProgrammingError(std::string("the scene \"") + scene + "\" of \"" + storyboard +
                                  "\" is missing or shows no trip");
  }
  screen->setTrip(trip);
  return controller;
}

}  // namespace

std::shared_ptr<TripScreenContainers> TripScreenContainers::shared() { return installedContainers(); }

void TripScreenContainers::install(std::shared_ptr<TripScreenContainers> containers) {
  installedContainers() = std::move(containers);
}

void ExpenseListService::openTrip(CoreDataTableViewController& listController, Trip* trip) {
  auto containers = TripScreenContainers::shared();
  if (!containers) throw uikit::ProgrammingError("no maker of the trip screen's containers is installed");
  std::weak_ptr<Trip> weakTrip;
  // A null trip leaves the weak pointer empty, so both screens are handed no trip.
  if (trip) weakTrip = std::static_pointer_cast<Trip>(trip->sharedFromThis());

  auto expenseList = tripScene(kMainStoryboard, kExpensesListScene, weakTrip);
  auto report = tripScene(kReportStoryboard, kReportScene, weakTrip);
  auto reportTab = containers->makeReportsNavigationController(report);
  auto expenseTab = containers->makeExpenseListButtonController(expenseList, weakTrip);
  // Suspended before the push, so the list ignores changes made on the trip screen and reloads
  // when it reappears.
  listController.setSuspendAutomaticTrackingOfChangesInManagedObjectContext(true);
  auto tabs = containers->makeExpensesTabsController(
      {expenseTab, reportTab}, weakTrip, uikit::weakIfAdopts<ExpensesViewControllerDelegate>(listController));
  if (auto navigation = listController.navigationController()) navigation->pushViewController(tabs, true);
}

}  // namespace tallify
