#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/uikit/Geometry.h"

namespace print {

// A PDF drawing context writing into a growable byte buffer, in place of the platform's
// UIGraphicsBeginPDFContextToData, UIGraphicsBeginPDFPage, UIGraphicsGetPDFContextBounds
// and UIGraphicsEndPDFContext. The context is an object rather than a hidden current
// context: whoever draws a page is handed it.
//
//   std::vector<uint8_t> data;
//   auto pdf = UIGraphicsPDFContext::beginPDFContextToData(&data, {});
//   pdf->beginPDFPage(); renderer.drawPageAtIndex(0, pdf->getPDFContextBounds(), *pdf);
//   if (!pdf->endPDFContext(&error)) ...
class UIGraphicsPDFContext {
 public:
  static constexpr const char* kErrorDomain = "PDFContextErrorDomain";
  // The page used for an empty bounds rectangle: A4 portrait, 595.2 x 841.8 points.
  static uikit::Rect defaultPageRect() { return uikit::Rect::make(0, 0, 595.2, 841.8); }

  // A context whose pages are `bounds` (defaultPageRect() when its width or height is 0),
  // writing into `*data`, which must outlive the context; its old content is replaced.
  static std::unique_ptr<UIGraphicsPDFContext> beginPDFContextToData(std::vector<uint8_t>* data, uikit::Rect bounds);
  ~UIGraphicsPDFContext();
  UIGraphicsPDFContext(const UIGraphicsPDFContext&) = delete;
  UIGraphicsPDFContext& operator=(const UIGraphicsPDFContext&) = delete;

  // Ends the page being drawn, if any, and starts a new one of the context's size.
  void beginPDFPage();
  // The current page's rectangle (origin 0, 0).
  uikit::Rect getPDFContextBounds() const { return bounds_; }
  // Where the current page is drawn; nothing before the first beginPDFPage or after the
  // end. The cairo context is the object's; do not destroy it.
  cairo_t* graphicsContext() const { return page_ ? cr_ : nullptr; }
  // Finishes the document into the buffer. True on success; on a drawing or output failure
  // false, with *error (when given) of kErrorDomain, cairo's status code and its text, and
  // the buffer's content is not a usable PDF. A second call gives the first call's answer.
  [[nodiscard]] bool endPDFContext(foundation::Error* error = nullptr);

 private:
  UIGraphicsPDFContext(std::vector<uint8_t>* data, uikit::Rect bounds);

  std::vector<uint8_t>* data_;
  uikit::Rect bounds_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool page_ = false;
  bool ended_ = false;
  std::optional<foundation::Error> endError_;
};

}  // namespace print
