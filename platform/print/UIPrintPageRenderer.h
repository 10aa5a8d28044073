#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/print/UIMarkupTextPrintFormatter.h"
#include "platform/uikit/Geometry.h"

namespace print {

class HTMLLayout;
class UIGraphicsPDFContext;

// Paginates print formatters' HTML onto paper and draws the pages (the platform's
// UIPrintPageRenderer). The HTML is laid out at the printable rectangle's width (whole
// points; content wider than that is laid out at its own width and drawn smaller, see
// HTMLLayout::scale) and drawn once into a display list; a page ends at the lowest point that fits
// and cuts no table row or line of text (see pageTops), and each page replays only its
// own items. Formatters follow one another, each starting on a new page at its index or
// after the previous one's pages.
//
// The layout happens at the first numberOfPages or drawPageAtIndex and again after a
// change of formatters or rectangles. Not thread-safe.
class UIPrintPageRenderer {
 public:
  UIPrintPageRenderer();
  ~UIPrintPageRenderer();
  UIPrintPageRenderer(const UIPrintPageRenderer&) = delete;
  UIPrintPageRenderer& operator=(const UIPrintPageRenderer&) = delete;

  void addPrintFormatter(std::shared_ptr<UIMarkupTextPrintFormatter> formatter, size_t startingAtPageAtIndex);

  // Key-value setting of the two rectangles, "paperRect" and "printableRect" (the
  // printable one in paper coordinates). False, changing nothing, for any other key.
  [[nodiscard]] bool setValue(uikit::Rect value, std::string_view key);
  uikit::Rect paperRect() const { return paperRect_; }
  uikit::Rect printableRect() const { return printableRect_; }

  // The number of pages; 0 without formatters or without a printable area.
  size_t numberOfPages();
  // Draws page `index` into the current page of `context`, its paper placed at `rect`'s
  // origin and its content at the printable rectangle within it. An index beyond the
  // pages draws nothing.
  void drawPageAtIndex(size_t index, uikit::Rect rect, UIGraphicsPDFContext& context);

 private:
  struct Page {
    const HTMLLayout* layout;
    double top;
    double bottom;
  };
  void layOut();

  uikit::Rect paperRect_;
  uikit::Rect printableRect_;
  std::vector<std::pair<std::shared_ptr<UIMarkupTextPrintFormatter>, size_t>> formatters_;
  std::vector<std::unique_ptr<HTMLLayout>> layouts_;
  std::vector<Page> pages_;  // an index without content (a gap before a formatter) is a blank page
  bool laidOut_ = false;
};

}  // namespace print
