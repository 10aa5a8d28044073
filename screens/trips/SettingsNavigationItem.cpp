/*
 * Styles a navigation item for the settings screens: the fixed app title over the localized detail
 * text, with both labels and the back button's tint and title in white.
 */
#include "screens/trips/SettingsNavigationItem.h"

#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"

namespace tallify {

void prepareSettingsNavigationItem(uikit::UINavigationItem& item, const char* detailKey) {
  item.titleLabel()->text = "Tallify";
  item.titleLabel()->textColor = material::Color::white;
  item.detailLabel()->text = foundation::localizedString(detailKey);
  item.detailLabel()->textColor = material::Color::white;
  item.backButton()->tintColor = material::Color::white;
  item.backButton()->setTitleColor(material::Color::white);
}

}  // namespace tallify
