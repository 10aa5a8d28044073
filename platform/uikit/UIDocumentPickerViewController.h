#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

namespace uikit {

// What a document picker does with its documents (the platform's values).
enum class UIDocumentPickerMode { Import = 0, Open = 1, ExportToService = 2, MoveToService = 3 };

// The document picker (the platform's UIDocumentPickerViewController): a screen that
// carries the documents or document types it was made for and its mode. It shows nothing of
// its own and does nothing with the files; the presenter decides what happens to them.
class UIDocumentPickerViewController : public UIViewController {
 public:
  // Picking documents of the given types.
  UIDocumentPickerViewController(std::vector<std::string> documentTypes, UIDocumentPickerMode mode)
      : documentTypes_(std::move(documentTypes)), mode_(mode) {}
  // Exporting or opening one document.
  UIDocumentPickerViewController(std::filesystem::path url, UIDocumentPickerMode mode)
      : urls_{std::move(url)}, mode_(mode) {}
  UIDocumentPickerViewController(std::vector<std::filesystem::path> urls, UIDocumentPickerMode mode)
      : urls_(std::move(urls)), mode_(mode) {}

  // The mode of exporting documents: ExportToService for copies, else MoveToService.
  static UIDocumentPickerMode exportingMode(bool asCopy) {
    return asCopy ? UIDocumentPickerMode::ExportToService : UIDocumentPickerMode::MoveToService;
  }
  // A picker exporting `urls` (as copies or moved).
  static std::shared_ptr<UIDocumentPickerViewController> initForExportingURLs(std::vector<std::filesystem::path> urls,
                                                                             bool asCopy) {
    return std::make_shared<UIDocumentPickerViewController>(std::move(urls), exportingMode(asCopy));
  }

  const std::vector<std::string>& documentTypes() const { return documentTypes_; }
  const std::vector<std::filesystem::path>& urls() const { return urls_; }
  UIDocumentPickerMode mode() const { return mode_; }

 private:
  std::vector<std::string> documentTypes_;
  std::vector<std::filesystem::path> urls_;
  UIDocumentPickerMode mode_;
};

}  // namespace uikit
