/*
 * Lays the formatters' HTML out into pages and draws them through cairo. layOut builds one
 * HTMLLayout per formatter and a flat list of Page spans, each a layout plus a top and bottom in
 * layout units. numberOfPages and drawPageAtIndex both call layOut first and then read pages_. The
 * setters clear laidOut_, so the next read rebuilds everything.
 */
#include "platform/print/UIPrintPageRenderer.h"

#include <cmath>

#include "platform/print/HTMLLayout.h"
#include "platform/print/PageBreaks.h"
#include "platform/print/UIGraphicsPDFContext.h"

namespace print {

UIPrintPageRenderer::UIPrintPageRenderer() = default;
UIPrintPageRenderer::~UIPrintPageRenderer() = default;

void UIPrintPageRenderer::addPrintFormatter(std::shared_ptr<UIMarkupTextPrintFormatter> formatter,
                                            size_t startingAtPageAtIndex) {
  if (!formatter) return;
  formatters_.emplace_back(std::move(formatter), startingAtPageAtIndex);
  laidOut_ = false;
}

bool UIPrintPageRenderer::setValue(uikit::Rect value, std::string_view key) {
  if (key == "paperRect") {
    paperRect_ = value;
  } else if (key == "printableRect") {
    printableRect_ = value;
  } else {
    return false;
  }
  laidOut_ = false;
  return true;
}

void UIPrintPageRenderer::layOut() {
  // The flag is set before the size checks, so a zero printable area gives zero pages until a
  // setter clears it again.
  if (laidOut_) return;
  laidOut_ = true;
  layouts_.clear();
  pages_.clear();
  const double pageHeight = printableRect_.height();
  const int width = static_cast<int>(std::floor(printableRect_.width()));
  if (pageHeight <= 0 || width <= 0) return;
  for (const auto& [formatter, start] : formatters_) {
    auto layout = std::make_unique<HTMLLayout>(formatter->markupText(), width, static_cast<int>(std::ceil(pageHeight)));
    while (pages_.size() < start) pages_.push_back({nullptr, 0, 0});
    // A page holds more of a document drawn smaller.
    const double height = pageHeight / layout->scale();
    // Tops are in layout units: with pageHeight 700 and scale 0.5, each page spans 1400 layout
    // units.
    std::vector<double> tops = pageTops(layout->height(), height, layout->blocks(), layout->lines());
    for (size_t i = 0; i < tops.size(); ++i) {
      // With tops {0, 650} and 700 per page, page 0 covers 0–650 and page 1 covers 650–1350.
      double bottom = i + 1 < tops.size() ? tops[i + 1] : std::max(layout->height(), tops[i] + height);
      pages_.push_back({layout.get(), tops[i], std::min(bottom, tops[i] + height)});
    }
    layouts_.push_back(std::move(layout));
  }
}

size_t UIPrintPageRenderer::numberOfPages() {
  layOut();
  return pages_.size();
}

void UIPrintPageRenderer::drawPageAtIndex(size_t index, uikit::Rect rect, UIGraphicsPDFContext& context) {
  layOut();
  cairo_t* cr = context.graphicsContext();
  if (!cr || index >= pages_.size() || !pages_[index].layout) return;
  const Page& page = pages_[index];
  // save and restore keep this page's translation, scale and clip off any later drawing on the
  // same cairo context.
  cairo_save(cr);
  cairo_translate(cr, rect.origin.x + printableRect_.origin.x, rect.origin.y + printableRect_.origin.y);
  const double scale = page.layout->scale();
  cairo_scale(cr, scale, scale);
  cairo_rectangle(cr, 0, 0, printableRect_.width() / scale, page.bottom - page.top);
  cairo_clip(cr);
  page.layout->displayList().replay(cr, page.top, page.bottom);
  cairo_restore(cr);
}

}  // namespace print
