#include "screens/reports/ReportsViewController.h"

#include "model/Trip.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Layout.h"

namespace tallify {

void ReportsViewController::viewDidLoad() {
  uikit::UIViewController::viewDidLoad();
  view()->backgroundColor = material::Color::white;
  messageLabel = uikit::make<uikit::UILabel>();
  messageLabel->numberOfLines = 0;
  messageLabel->textAlignment = uikit::NSTextAlignment::Center;
  messageLabel->textColor = material::Color::grey.darken1;
  messageLabel->text = foundation::localizedString("REPORT_NOT_AVAILABLE");
  material::layout(view(), messageLabel).leftRight(20, 20).height(88).center(0, 0);
}

void ReportsViewController::reloadData(const std::any&) {
  if (auto t = trip.lock()) navigationItem()->title = t->name().value_or("");
}

}  // namespace tallify
