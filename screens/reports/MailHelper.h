#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/messageui/MFMailComposeViewController.h"

namespace tallify {

// Hands the finished report HTML to the outside world: as the HTML body of an e-mail in
// the mail composer, or as an A4 PDF file in the documents folder. Knows nothing of trips.
class MailHelper {
 public:
  MailHelper() = delete;

  // Opens the mail composer over `presenter` when mail can be sent (canSendMail()); when it
  // cannot, does nothing and says nothing (the caller offers the PDF instead). The composer
  // gets `presenter` as its mail-compose delegate (held weakly), a black bar tint, the
  // subject (empty when missing), the recipients (none when missing) and the body as HTML
  // (empty when missing), and no attachment. It is presented full screen when `presenter`
  // is a view controller; otherwise (or without a presenter) it is let go unseen.
  static void displayComposerSheet(const std::shared_ptr<messageui::MFMailComposeViewControllerDelegate>& presenter,
                                   const std::optional<std::string>& subject,
                                   const std::optional<std::string>& messageBody,
                                   const std::optional<std::vector<std::string>>& toRecipients);

  static constexpr const char* kPDFFileName = "tallify-report";
  static constexpr const char* kPDFExtension = "pdf";

  // Lays `html` out on A4 portrait pages (595.2 x 841.8 points, no margins), draws every
  // page into one PDF and writes it as "tallify-report.pdf" into the app home's Documents
  // folder, which is not created when missing. The write goes to a temporary file in that
  // folder renamed over the old report, so the file is always a whole report: the new one
  // on success, the earlier one (or none) on failure. Answers the file's path; on failure
  // nothing, with `error` (when given) saying why (the rendering or the file system).
  [[nodiscard]] static std::optional<std::filesystem::path> exportHTMLContentToPDFWithHtml(
      const std::string& html, foundation::Error* error = nullptr);
};

}  // namespace tallify
