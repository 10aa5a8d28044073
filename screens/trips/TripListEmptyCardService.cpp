/*
 * Builds the empty-trip-list card anew on each call: a bold themed toolbar title and a grey label
 * from localized keys, in a transparent card.
 */
#include "screens/trips/TripListEmptyCardService.h"

#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/RobotoFont.h"

namespace tallify {

std::shared_ptr<material::Card> TripListEmptyCardService::build() {
  // Each build makes new views and overwrites the three fields, so earlier cards are no longer
  // reachable through them.
  card = uikit::make<material::Card>();
  card->backgroundColor = material::Color::clear;

  toolbarToDisplay = uikit::make<material::Toolbar>();
  toolbarToDisplay->titleLabel()->textAlignment = uikit::NSTextAlignment::Left;
  toolbarToDisplay->titleLabel()->font = material::RobotoFont::bold(18);
  toolbarToDisplay->titleLabel()->textColor = material::Color::theme;
  toolbarToDisplay->setRightViews({});
  toolbarToDisplay->setTitle(foundation::localizedString(titleKey_));

  contentLabel = uikit::make<uikit::UILabel>();
  // 0 lets the explanation wrap over as many lines as it needs.
  contentLabel->numberOfLines = 0;
  contentLabel->font = material::RobotoFont::regular(16);
  contentLabel->textColor = material::Color::grey.base;
  contentLabel->text = foundation::localizedString(detailsKey_);

  card->setToolbar(toolbarToDisplay);
  card->setContentView(contentLabel);
  card->contentViewEdgeInsets.bottom = 20;
  card->contentViewEdgeInsets.top = 20;
  card->contentViewEdgeInsetsPreset = material::EdgeInsetsPreset::square3;
  card->depthPreset = material::DepthPreset::none;
  card->depth.radius = 10;
  return card;
}

}  // namespace tallify
