#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/print/DisplayList.h"
#include "platform/print/PageBreaks.h"

namespace print {

// One HTML text laid out at a fixed width (pixels = points) and drawn once into a
// display list, with the stretches a page break must not cut. Nothing outside the text is
// read: images, linked and imported style sheets are neither fetched nor opened (an image
// takes no room). Main thread or any one thread; the object is not shared.
class HTMLLayout {
 public:
  // Lays out `html` at `width` (whole pixels) for a page of `pageHeight` (for media queries).
  HTMLLayout(const std::string& html, int width, int pageHeight);
  ~HTMLLayout();
  HTMLLayout(const HTMLLayout&) = delete;
  HTMLLayout& operator=(const HTMLLayout&) = delete;

  // How far down the laid-out document draws, in its own units (see scale): blank space
  // below its last drawing (line breaks after its last text) fills no page.
  double height() const { return height_; }
  // What the document's units are drawn at to fit `width`: 1, or less when its content is
  // wider (a table whose figures cannot break), which is then laid out at its own width
  // and shrunk as a whole. Heights, blocks and the display list are in the document's units.
  double scale() const { return scale_; }
  // What the document draws.
  const DisplayList& displayList() const { return *list_; }
  // Table rows and text runs (blocks) and text runs alone (lines); see pageTops. A table's
  // first and last rows reach to its own edges, so its frame goes with them.
  const std::vector<KeepTogether>& blocks() const { return blocks_; }
  const std::vector<KeepTogether>& lines() const { return lines_; }
  // How many text widths the layout measured (the rest came from the width cache).
  size_t measuredWidths() const;

 private:
  class Container;
  std::shared_ptr<TextFonts> fonts_;
  std::unique_ptr<DisplayList> list_;
  std::vector<KeepTogether> blocks_;
  std::vector<KeepTogether> lines_;
  double height_ = 0;
  double scale_ = 1;
};

}  // namespace print
