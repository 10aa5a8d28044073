#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

namespace tallify {

// What a document picker does with its documents (the platform's values).
enum class UIDocumentPickerMode { Import = 0, Open = 1, ExportToService = 2, MoveToService = 3 };

// The document picker that hands a generated file (the report's PDF) to the user. While it
// is on screen every navigation bar is tinted blue and bar-button titles are black, so its
// bars read well on their light background; it puts the application's white tint back
// when it leaves. These are global appearance settings: bars made meanwhile get them too.
//
// It carries its documents and mode for the renderer, which offers the file as a download.
class CustomDocumentPickerViewController : public uikit::UIViewController {
 public:
  // Picking documents of the given types.
  CustomDocumentPickerViewController(std::vector<std::string> documentTypes, UIDocumentPickerMode mode)
      : documentTypes_(std::move(documentTypes)), mode_(mode) {}
  // Exporting or opening one document.
  CustomDocumentPickerViewController(std::filesystem::path url, UIDocumentPickerMode mode)
      : urls_{std::move(url)}, mode_(mode) {}
  CustomDocumentPickerViewController(std::vector<std::filesystem::path> urls, UIDocumentPickerMode mode)
      : urls_(std::move(urls)), mode_(mode) {}
  // Exporting documents (as copies or moved).
  static std::shared_ptr<CustomDocumentPickerViewController> initForExportingURLs(
      std::vector<std::filesystem::path> urls, bool asCopy);

  const std::vector<std::string>& documentTypes() const { return documentTypes_; }
  const std::vector<std::filesystem::path>& urls() const { return urls_; }
  UIDocumentPickerMode mode() const { return mode_; }

  // Inherited first, then the blue tint and black bar-button titles.
  void viewWillAppear(bool animated) override;
  // White tint and default bar-button titles, then inherited.
  void viewWillDisappear(bool animated) override;

 private:
  std::vector<std::string> documentTypes_;
  std::vector<std::filesystem::path> urls_;
  UIDocumentPickerMode mode_;
};

}  // namespace tallify
