/*
 * Sets `infoIcon` to a plus icon, then returns the card the inherited build() makes.
 */
#include "screens/expenses/ExpenseEmptyCardService.h"

#include "platform/material/Icon.h"

namespace tallify {

std::shared_ptr<material::Card> ExpenseEmptyCardService::makeCard() {
  infoIcon = uikit::make<uikit::UIImageView>(material::Icon::cm::add());
  return build();
}

}  // namespace tallify
