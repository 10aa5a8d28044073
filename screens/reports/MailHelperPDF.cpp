/*
 * Renders report HTML into PDF pages held in memory, then writes them to one fixed-name file in
 * the app's Documents folder. The renderer is given one markup formatter and a page size before it
 * is asked for a page count. Each page is begun in the PDF context before the renderer draws into
 * it. The context must be ended before the bytes are written. Any failure returns no path and
 * fills the caller's error when one is given.
 */
#include <cerrno>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/print/UIGraphicsPDFContext.h"
#include "platform/print/UIMarkupTextPrintFormatter.h"
#include "platform/print/UIPrintPageRenderer.h"
#include "screens/reports/MailHelper.h"

namespace tallify {

std::optional<std::filesystem::path> MailHelper::exportHTMLContentToPDFWithHtml(const std::string& html,
                                                                                foundation::Error* error) {
  print::UIPrintPageRenderer renderer;
  renderer.addPrintFormatter(std::make_shared<print::UIMarkupTextPrintFormatter>(html), 0);
  const uikit::Rect page = print::UIGraphicsPDFContext::defaultPageRect();
  // Both keys are the renderer's own; only an unknown key is refused.
  (void)renderer.setValue(page, "paperRect");
  (void)renderer.setValue(page, "printableRect");

  std::vector<uint8_t> data;
  auto pdf = print::UIGraphicsPDFContext::beginPDFContextToData(&data, uikit::Rect{});
  // With zero pages the loop is skipped, and an empty PDF is still ended and written.
  const size_t pages = renderer.numberOfPages();
  for (size_t i = 0; i < pages; ++i) {
    pdf->beginPDFPage();
    renderer.drawPageAtIndex(i, pdf->getPDFContextBounds(), *pdf);
  }
  // A failed end returns no path; whatever error is reported comes from endPDFContext itself.
  if (!pdf->endPDFContext(error)) return std::nullopt;

  const std::filesystem::path documents = foundation::AppHome::current().pathFor(foundation::AppHome::Directory::Documents);
  bool isDirectory = false;
  const bool exists = foundation::FileManager::fileExistsAtPath(documents, &isDirectory);
  // A path that exists but is a plain file gets ENOTDIR; a missing path gets ENOENT.
  if (!exists || !isDirectory) {
    // The error pointer may be null, and then only the empty result reports the failure.
    if (error) {
      *error = foundation::Error{foundation::kPOSIXErrorDomain, exists ? ENOTDIR : ENOENT,
                                 "The documents folder " + documents.string() + " does not exist",
                                 {{"path", documents.string()}}};
    }
    return std::nullopt;
  }
  // The name is the same on every call, so each export targets the same path.
  std::filesystem::path destination = documents / (std::string(kPDFFileName) + "." + kPDFExtension);
  if (!foundation::FileManager::writeAtomically(data, destination, error)) return std::nullopt;
  return destination;
}

}  // namespace tallify
