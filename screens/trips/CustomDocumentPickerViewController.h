#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/uikit/UIDocumentPickerViewController.h"

namespace tallify {

using uikit::UIDocumentPickerMode;

// The document picker that hands a generated file (the report's PDF) to the user. While it
// is on screen every navigation bar is tinted blue and bar-button titles are black, so its
// bars read well on their light background; it puts the application's white tint back
// when it leaves. These are global appearance settings: bars made meanwhile get them too.
//
// Exporting one file it shows the base picker's screen (uikit::UIDocumentPickerViewController):
// the file's name and size, a Save link that downloads it while the picker is on screen,
// and Done.
class CustomDocumentPickerViewController : public uikit::UIDocumentPickerViewController {
  TALLIFY_CONTROLLER_CLASS(CustomDocumentPickerViewController, uikit::UIDocumentPickerViewController)

 public:
  using uikit::UIDocumentPickerViewController::UIDocumentPickerViewController;

  // Exporting documents (as copies or moved).
  static std::shared_ptr<CustomDocumentPickerViewController> initForExportingURLs(
      std::vector<std::filesystem::path> urls, bool asCopy);

  // Inherited first, then the blue tint and black bar-button titles.
  void viewWillAppear(bool animated) override;
  // White tint and default bar-button titles, then inherited.
  void viewWillDisappear(bool animated) override;
};

}  // namespace tallify
