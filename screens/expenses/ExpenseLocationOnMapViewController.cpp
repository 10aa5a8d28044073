#include "screens/expenses/ExpenseLocationOnMapViewController.h"

#include "model/Expense.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIApplication.h"
#include "screens/expenses/ShortestText.h"

namespace tallify {

namespace {

std::shared_ptr<uikit::UILabel> label(uikit::UIView& parent, double y) {
  auto l = uikit::make<uikit::UILabel>();
  l->frame = uikit::Rect::make(16, y, parent.frame.width() - 32, 24);
  parent.addSubview(l);
  return l;
}

}  // namespace

std::string ExpenseLocationAnnotation::title() const {
  auto e = expense.lock();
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
  calloutTitleLabel = label(*root, 80);
  calloutSubtitleLabel = label(*root, 108);
  coordinatesLabel = label(*root, 136);
  auto e = expense.lock();
  if (!e || !e->location()) return;
  const Location place = *e->location();
  regionLatitude = place.latitude;
  regionLongitude = place.longitude;
  regionSpan = kSpanDegrees;
  addAnnotation = makeExpenseAnnotation(e.get());
  calloutTitleLabel->text = addAnnotation->title();
  calloutSubtitleLabel->text = addAnnotation->subtitle();
  coordinatesLabel->text = shortest(place.latitude) + " , " + shortest(place.longitude);
  openMapButton = uikit::make<uikit::UIButton>(uikit::UIButtonType::System);
  openMapButton->frame = uikit::Rect::make(16, 172, 200, 44);
  openMapButton->setTitle("OpenStreetMap");
  openMapButton->addTarget(uikit::weakAction(*this, &ExpenseLocationOnMapViewController::openMap),
                           uikit::UIControlEvents::TouchUpInside);
  root->addSubview(openMapButton);
}

void ExpenseLocationOnMapViewController::openMap() {
  if (auto app = uikit::UIApplication::shared()) app->openURL(mapAddress());
}

std::string ExpenseLocationOnMapViewController::mapAddress() const {
  if (!addAnnotation) return "";
  const std::string lat = shortest(addAnnotation->latitude), lon = shortest(addAnnotation->longitude);
  return "https://www.openstreetmap.org/?mlat=" + lat + "&mlon=" + lon + "#map=13/" + lat + "/" + lon;
}

}  // namespace tallify
