#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDownloadLink.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

// What a document picker does with its documents (the platform's values).
enum class UIDocumentPickerMode { Import = 0, Open = 1, ExportToService = 2, MoveToService = 3 };

// The document picker (the platform's UIDocumentPickerViewController): a screen that
// carries the documents or document types it was made for and its mode.
//
// Exporting (ExportToService, MoveToService) one document, it shows a bar of its own
// titled "DOCUMENT_PICKER_TITLE" with Done, which dismisses the picker, and under it the
// file's name and size as they are when the view loads and a Save link that hands the
// file to the user (the renderer serves it while the picker is on screen, read at that
// moment). In the other modes it shows nothing of its own.
class UIDocumentPickerViewController : public UIViewController {
  UIKIT_CONTROLLER_CLASS(UIDocumentPickerViewController, UIViewController)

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
  bool isExporting() const {
    return urls_.size() == 1 && (mode_ == UIDocumentPickerMode::ExportToService || mode_ == UIDocumentPickerMode::MoveToService);
  }

  void loadView() override;

  // The export screen's parts (null until the view loads, and in the other modes).
  const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<UILabel>& sizeLabel() const { return sizeLabel_; }
  const std::shared_ptr<UIDownloadLink>& saveLink() const { return saveLink_; }
  const std::shared_ptr<UIButton>& doneButton() const { return doneButton_; }
  const std::shared_ptr<UINavigationBar>& navigationBar() const { return bar_; }

 private:
  std::shared_ptr<UINavigationBar> bar_;
  std::shared_ptr<UILabel> nameLabel_;
  std::shared_ptr<UILabel> sizeLabel_;
  std::shared_ptr<UIDownloadLink> saveLink_;
  std::shared_ptr<UIButton> doneButton_;
  std::vector<std::string> documentTypes_;
  std::vector<std::filesystem::path> urls_;
  UIDocumentPickerMode mode_;
};

// A file size as the picker shows it: "512 bytes", "12.3 KB", "4.5 MB" (units of 1,024,
// one decimal, under the string-table keys DOCUMENT_PICKER_SIZE_BYTES/_KB/_MB).
std::string formattedFileSize(uint64_t bytes);

}  // namespace uikit
