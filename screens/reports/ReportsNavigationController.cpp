#include "screens/reports/ReportsNavigationController.h"

#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"

namespace tallify {

void ReportsNavigationController::prepare() {
  material::ToolbarController::prepare();
  auto& item = tabItem();
  item->setTitle(foundation::localizedString("REPORT_TAB_TITLE"));
  item->tintColor = material::Color::white;
  item->setTitleColor(material::Color::white);
}

void ReportsNavigationController::reloadData(const std::any&) {
  auto children = childViewControllers();
  for (auto& child : children) {
    if (auto* reloading = dynamic_cast<ReloadDataEventsDelegate*>(child.get())) reloading->reloadData({});
  }
}

}  // namespace tallify
