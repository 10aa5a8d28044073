#pragma once

#include <string>

#include "platform/uikit/UINavigationItem.h"

namespace tallify {

// The bar of the settings, photos and about screens: "Tallify" above the localized
// `detailKey`, both white, and a white back button.
void prepareSettingsNavigationItem(uikit::UINavigationItem& item, const char* detailKey);

}  // namespace tallify
