#pragma once

#include <memory>

#include "platform/material/Card.h"
#include "platform/material/Toolbar.h"
#include "platform/uikit/UILabel.h"

namespace tallify {

// Builds the card that fills the trip list while it has no trip: a title and a short
// explanation. The parts stay reachable through the fields after build().
class TripListEmptyCardService {
 public:
  TripListEmptyCardService() = default;

  std::shared_ptr<material::Toolbar> toolbarToDisplay;
  std::shared_ptr<uikit::UILabel> contentLabel;
  std::shared_ptr<material::Card> card;

  // A new card: toolbar title "TRIP_EMPTY_LIST_TITLE", content "TRIP_EMPTY_LIST_TITLE_DETAILS"
  // (both localized), 20 points of inset above and below the content, no shadow preset
  // but a shadow radius of 10. Replaces the fields.
  std::shared_ptr<material::Card> build();

 protected:
  // A service whose card shows `titleKey` and `detailsKey` (localized) instead; otherwise
  // the same card.
  TripListEmptyCardService(const char* titleKey, const char* detailsKey) : titleKey_(titleKey), detailsKey_(detailsKey) {}

 private:
  const char* titleKey_ = "TRIP_EMPTY_LIST_TITLE";
  const char* detailsKey_ = "TRIP_EMPTY_LIST_TITLE_DETAILS";
};

}  // namespace tallify
