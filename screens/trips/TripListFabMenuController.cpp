/*
 * Sets up the trip list's container: a navigation bar with a white title, a details line and a
 * settings button, plus an orange add button. Both buttons act on the container's first child when
 * it is a TripListViewController: add opens the trip editor for a new trip with that list as
 * delegate, and settings performs the settings segue from it.
 */
#include "screens/trips/TripListFabMenuController.h"

#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Icon.h"
#include "platform/material/Layout.h"
#include "screens/trips/TripDetailsService.h"
#include "screens/trips/TripListViewController.h"

namespace tallify {
namespace {

std::shared_ptr<TripListViewController> tripListOf(const uikit::UIViewController& container) {
  const auto& children = container.childViewControllers();
  // No children, or a first child of another type, gives nullptr, and both actions then do
  // nothing.
  if (children.empty()) return nullptr;
  return std::dynamic_pointer_cast<TripListViewController>(children.front());
}

}  // namespace

void TripListFabMenuController::prepare() {
  material::TransitionController::prepare();

  configButton = uikit::make<material::IconButton>(material::Icon::cm::settings());
  configButton->addTarget(uikit::weakAction(*this, &TripListFabMenuController::settings),
                          uikit::UIControlEvents::TouchUpInside);
  auto& item = navigationItem();
  item->leftViews = {};
  item->rightViews = {configButton};
  item->titleLabel()->textColor = material::Color::white;
  item->detailLabel()->textColor = material::Color::white;
  configButton->tintColor = material::Color::white;
  item->titleLabel()->text = kTitle;
  item->detailLabel()->text = foundation::localizedString("TRIP_LIST_TITLE_DETAILS");

  fabButton = uikit::make<material::FABButton>(material::Icon::cm::add(), material::Color::white);
  fabButton->pulseColor = material::Color::white;
  fabButton->backgroundColor = material::Color::orange.base;
  fabButton->addTarget(uikit::weakAction(*this, &TripListFabMenuController::handleAddNewEventWithButton),
                       uikit::UIControlEvents::TouchUpInside);
  // The add button is only laid out when the view is already loaded.
  if (auto v = viewIfLoaded()) {
    material::layout(v, fabButton).size(fabMenuSize).bottom(bottomInset).right(rightInset);
  }
}

void TripListFabMenuController::handleAddNewEventWithButton(uikit::UIControl&) {
  auto list = tripListOf(*this);
  if (!list) return;
  // A nullptr trip asks for a new trip; the list receives the save, cancel and delete callbacks.
  TripDetailsService::presentTripDetails(*list, nullptr, uikit::weakAs<TripDetailsViewControllerDelegate>(list.get()));
}

void TripListFabMenuController::settings() {
  auto list = tripListOf(*this);
  if (!list) return;
  // The list itself is passed as the segue's sender.
  list->performSegue(kSettingsSegue, std::any(std::static_pointer_cast<uikit::UIViewController>(list)));
}

}  // namespace tallify
