#pragma once

#include <memory>

#include "platform/uikit/UIImageView.h"
#include "screens/trips/TripListEmptyCardService.h"

namespace tallify {

// Builds the card that fills the expense list while the trip has no expense: the trip
// list's card with the title "EXPENSES_EMPTY_TITLE" and the text
// "EXPENSES_EMPTY_DESCRIPTION". The plus icon is made for the card's look and kept in
// `infoIcon`.
class ExpenseEmptyCardService : public TripListEmptyCardService {
 public:
  ExpenseEmptyCardService() : TripListEmptyCardService("EXPENSES_EMPTY_TITLE", "EXPENSES_EMPTY_DESCRIPTION") {}

  double spacing = 10;
  std::shared_ptr<uikit::UIImageView> infoIcon;

  std::shared_ptr<material::Card> makeCard();
};

}  // namespace tallify
