#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/HeldObject.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

namespace tallify {

class Expense;

// The pin of one expense: where it was entered, with the expense's name as its callout
// title and its day text as the subtitle (both absent without an expense).
struct ExpenseLocationAnnotation {
  coredata::HeldObject<Expense> expense;
  double latitude = 0;
  double longitude = 0;
  std::string title() const;
  std::string subtitle() const;
};

// A new pin for `expense` (may be null): at its stored place, else at 0, 0.
ExpenseLocationAnnotation makeExpenseAnnotation(Expense* expense);

// A latitude or longitude as the screen shows it: rounded to 4 decimal places, without
// trailing zeros ("46.4983", "2.35", "0").
std::string coordinateText(double degrees);

// Where an expense was entered. No map tiles are drawn (the app works offline): the
// screen shows the pin's callout texts and its coordinates, and a button that opens the
// place on OpenStreetMap in the browser. Without a stored place: no pin, no button, and
// a line in the middle that says so.
class ExpenseLocationOnMapViewController : public uikit::UIViewController {
  TALLIFY_CONTROLLER_CLASS(ExpenseLocationOnMapViewController, uikit::UIViewController)

 public:
  static constexpr double kSpanDegrees = 0.05;

  coredata::HeldObject<Expense> expense;
  // The pin shown, when there is one.
  std::optional<ExpenseLocationAnnotation> addAnnotation;
  // The region shown: its centre and span in degrees (0 until a place is shown).
  double regionLatitude = 0, regionLongitude = 0, regionSpan = 0;

  std::shared_ptr<uikit::UILabel> calloutTitleLabel;
  std::shared_ptr<uikit::UILabel> calloutSubtitleLabel;
  std::shared_ptr<uikit::UILabel> coordinatesLabel;
  std::shared_ptr<uikit::UIButton> openMapButton;
  // "EXPENSES_PLACE_NONE", shown only when the expense has no place.
  std::shared_ptr<uikit::UILabel> noPlaceLabel;

  void viewDidLoad() override;
  // The address of the pin on OpenStreetMap ("" without a pin).
  std::string mapAddress() const;

 private:
  // The button: the pin's address in the browser.
  void openMap();
};

}  // namespace tallify
