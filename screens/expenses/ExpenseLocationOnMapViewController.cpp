/*
 * Shows where an expense was entered without drawing a map. viewDidLoad either centres a no-place
 * message, or builds a pin from the expense's stored location, fills the callout and coordinate
 * labels from it and stacks them in a column with a button. The pin is set only in that second
 * case, and it is what mapAddress reads when the button opens the browser.
 */
#include "screens/expenses/ExpenseLocationOnMapViewController.h"

#include <cstdio>
#include <initializer_list>

#include "model/Expense.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Layout.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIStackView.h"
#include "screens/expenses/ShortestText.h"

namespace tallify {

std::string coordinateText(double degrees) {
  // Four places are about ten metres: as near as a person looks for a place.
  char buffer[64];
  // "%.4f" rounds to four places, e.g. 46.49832 gives "46.4983" and 2.35 gives "2.3500", which the
  // trimming below turns into "2.35".
  std::snprintf(buffer, sizeof buffer, "%.4f", degrees);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    // A value that rounds to a whole number loses its point as well: 12.00001 gives "12.0000",
    // then "12.", then "12".
    if (text.back() == '.') text.pop_back();
  }
  // A small negative such as -0.00001 prints as "-0.0000" and trims to "-0", which is shown as
  // "0".
  return text == "-0" ? "0" : text;
}

std::string ExpenseLocationAnnotation::title() const {
  auto e = expense.lock();
  // An expense that is gone, or has no name, gives the empty text.
  return e ? e->name().value_or("") : "";
}

std::string ExpenseLocationAnnotation::subtitle() const {
  auto e = expense.lock();
  return e ? e->expensDateTimeTrimmed().value_or("") : "";
}

ExpenseLocationAnnotation makeExpenseAnnotation(Expense* expense) {
  ExpenseLocationAnnotation pin;
  if (!expense) return pin;
  pin.expense = std::static_pointer_cast<Expense>(expense->sharedFromThis());
  if (auto place = expense->location()) {
    pin.latitude = place->latitude;
    pin.longitude = place->longitude;
  }
  return pin;
}

void ExpenseLocationOnMapViewController::viewDidLoad() {
  uikit::UIViewController::viewDidLoad();
  auto root = view();
  setTitle(foundation::localizedString("EXPENSES_PLACE_TITLE"));
  calloutTitleLabel = uikit::make<uikit::UILabel>();
  calloutSubtitleLabel = uikit::make<uikit::UILabel>();
  coordinatesLabel = uikit::make<uikit::UILabel>();
  // The three labels are made in both cases, but they are placed on screen only when there is a
  // place.
  auto e = expense.lock();
  if (!e || !e->location()) {
    // The map's empty region, in words: the screen is not left blank.
    noPlaceLabel = uikit::make<uikit::UILabel>();
    noPlaceLabel->text = foundation::localizedString("EXPENSES_PLACE_NONE");
    noPlaceLabel->textAlignment = uikit::NSTextAlignment::Center;
    noPlaceLabel->numberOfLines = 0;
    material::layout(root, noPlaceLabel).center(0, 0).leftRight(16, 16);
    return;
  }
  const Location place = *e->location();
  regionLatitude = place.latitude;
  regionLongitude = place.longitude;
  // The span is set only here, so a screen without a place keeps a region of all zeros.
  regionSpan = kSpanDegrees;
  addAnnotation = makeExpenseAnnotation(e.get());
  calloutTitleLabel->text = addAnnotation->title();
  calloutSubtitleLabel->text = addAnnotation->subtitle();
  coordinatesLabel->text = coordinateText(place.latitude) + ", " + coordinateText(place.longitude);
  openMapButton = uikit::make<uikit::UIButton>(uikit::UIButtonType::System);
  openMapButton->setTitle("OpenStreetMap");
  openMapButton->addTarget(uikit::weakAction(*this, &ExpenseLocationOnMapViewController::openMap),
                           uikit::UIControlEvents::TouchUpInside);
  // The callout, the coordinates and the button in a column inside the screen's margins.
  auto column = uikit::make<uikit::UIStackView>();
  for (const auto& part : std::initializer_list<std::shared_ptr<uikit::UIView>>{
           calloutTitleLabel, calloutSubtitleLabel, coordinatesLabel, openMapButton}) {
    column->addArrangedSubview(part);
  }
  root->addSubview(column);
}

void ExpenseLocationOnMapViewController::openMap() {
  if (auto app = uikit::UIApplication::shared()) app->openURL(mapAddress());
}

std::string ExpenseLocationOnMapViewController::mapAddress() const {
  if (!addAnnotation) return "";
  // Each coordinate is converted once and used both for the marker (mlat, mlon) and for the view's
  // centre at zoom 13.
  const std::string lat = shortest(addAnnotation->latitude), lon = shortest(addAnnotation->longitude);
  return "https://www.openstreetmap.org/?mlat=" + lat + "&mlon=" + lon + "#map=13/" + lat + "/" + lon;
}

}  // namespace tallify
