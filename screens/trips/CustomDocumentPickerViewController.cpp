/*
 * Gives the exporting picker its own bar colours while it is on screen. Appearing sets the shared
 * appearance after the base picker's work; disappearing restores it before handing on to the base.
 */
#include "screens/trips/CustomDocumentPickerViewController.h"

#include "platform/uikit/UIAppearance.h"

namespace tallify {

std::shared_ptr<CustomDocumentPickerViewController> CustomDocumentPickerViewController::initForExportingURLs(
    std::vector<std::filesystem::path> urls, bool asCopy) {
  return std::make_shared<CustomDocumentPickerViewController>(std::move(urls), exportingMode(asCopy));
}

void CustomDocumentPickerViewController::viewWillAppear(bool animated) {
  uikit::UIDocumentPickerViewController::viewWillAppear(animated);
  auto& appearance = uikit::UIAppearance::shared();
  appearance.navigationBar.tintColor = uikit::UIColor::blueColor();
  appearance.barButtonTitleColor = uikit::UIColor::blackColor();
}

void CustomDocumentPickerViewController::viewWillDisappear(bool animated) {
  auto& appearance = uikit::UIAppearance::shared();
  appearance.navigationBar.tintColor = uikit::UIColor::whiteColor();
  // This resets rather than sets a colour, so bar-button titles fall back to their default, not to
  // a chosen colour.
  appearance.barButtonTitleColor.reset();
  uikit::UIDocumentPickerViewController::viewWillDisappear(animated);
}

}  // namespace tallify
