/*
 * Writes a PDF into the caller's byte vector through a cairo PDF surface whose stream callback
 * appends each chunk. beginPDFPage emits the page before it and starts another; endPDFContext
 * closes the document once, keeps any cairo error and repeats that answer on later calls.
 */
#include "platform/print/UIGraphicsPDFContext.h"

#include <cairo-pdf.h>

namespace print {

namespace {

cairo_status_t appendToBuffer(void* closure, const unsigned char* bytes, unsigned int length) {
  auto* data = static_cast<std::vector<uint8_t>*>(closure);
  data->insert(data->end(), bytes, bytes + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::unique_ptr<UIGraphicsPDFContext> UIGraphicsPDFContext::beginPDFContextToData(std::vector<uint8_t>* data,
                                                                                   uikit::Rect bounds) {
  // A zero or negative size falls back to the default page, and the origin is dropped.
  if (bounds.width() <= 0 || bounds.height() <= 0) bounds = defaultPageRect();
  bounds.origin = {0, 0};
  return std::unique_ptr<UIGraphicsPDFContext>(new UIGraphicsPDFContext(data, bounds));
}

UIGraphicsPDFContext::UIGraphicsPDFContext(std::vector<uint8_t>* data, uikit::Rect bounds)
    : data_(data), bounds_(bounds) {
  // Cleared first, since the stream callback only appends.
  data_->clear();
  surface_ = cairo_pdf_surface_create_for_stream(appendToBuffer, data_, bounds.width(), bounds.height());
  cr_ = cairo_create(surface_);
}

UIGraphicsPDFContext::~UIGraphicsPDFContext() {
  // A context dropped without an end has no one to tell; ending it only frees cairo's state.
  if (!ended_) (void)endPDFContext();
}

void UIGraphicsPDFContext::beginPDFPage() {
  if (ended_) return;
  // The first call only marks a page open; later ones emit the page before. Clip and transform are
  // reset so nothing carries over.
  if (page_) cairo_show_page(cr_);
  page_ = true;
  cairo_reset_clip(cr_);
  cairo_identity_matrix(cr_);
}

bool UIGraphicsPDFContext::endPDFContext(foundation::Error* error) {
  auto answer = [&] {
    if (endError_ && error) *error = *endError_;
    return !endError_;
  };
  if (ended_) return answer();
  ended_ = true;
  // A document has at least one page, as the platform's context gives one.
  if (!page_) beginPDFPage();
  cairo_show_page(cr_);
  page_ = false;
  // The context's status is read before it is destroyed and the surface's only when that
  // succeeded, so the first error is kept; finishing flushes the last bytes into the vector.
  cairo_status_t status = cairo_status(cr_);
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (status != CAIRO_STATUS_SUCCESS) {
    endError_ = foundation::Error{kErrorDomain, static_cast<int64_t>(status), cairo_status_to_string(status), {}};
  }
  return answer();
}

}  // namespace print
