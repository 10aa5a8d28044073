#include "screens/trips/TripDetailsService.h"

#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIViewController.h"

namespace tallify {

void TripDetailsService::presentTripDetails(uikit::UIViewController& presenter, Trip* trip,
                                            std::weak_ptr<TripDetailsViewControllerDelegate> delegate) {
  auto storyboard = uikit::UIStoryboard::storyboardWithName(kStoryboardName);
  if (!storyboard) return;
  auto navigation = storyboard->instantiateViewControllerWithIdentifier(kSceneIdentifier);
  if (!navigation || navigation->childViewControllers().empty()) return;
  auto* editor = dynamic_cast<TripDetailsEditing*>(navigation->childViewControllers().front().get());
  if (!editor) return;
  editor->setDelegate(std::move(delegate));
  editor->setTrip(trip);
  presenter.presentViewController(navigation, true);
}

}  // namespace tallify
