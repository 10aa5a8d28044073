#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/TextFonts.h"

namespace print {

// What a laid-out document draws, recorded once in document coordinates (pixels = points,
// y growing down) so that each page replays only its own items: drawing a page costs what
// is on it, not the whole document.
class DisplayList {
 public:
  struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;  // 0..1
  };
  // A filled rectangle (backgrounds, border sides, list markers).
  struct Fill {
    double x, y, width, height;
    Color color;
  };
  // One run of text in one font, its baseline at (x, baseline); it covers [top, bottom).
  struct Text {
    double x, baseline, top, bottom;
    uintptr_t font;
    Color color;
    std::string text;
  };

  explicit DisplayList(std::shared_ptr<TextFonts> fonts) : fonts_(std::move(fonts)) {}

  void addFill(const Fill& fill);
  void addText(Text text);

  const std::vector<Text>& texts() const { return texts_; }
  size_t size() const { return items_.size(); }
  // The lowest point any item reaches (0 without items).
  double bottom() const { return bottom_; }

  // Draws onto `cr` every item that meets [top, bottom) of the document, in recording
  // order, with the document's y = top at the cr's y = 0 (the caller sets the clip and
  // any offset). Items are found by their extent, not by walking the whole list.
  void replay(cairo_t* cr, double top, double bottom) const;

  // Sorts the items' extents for replay; call once after the last add (replay calls it).
  void finish() const;

 private:
  struct Item {
    bool isText;
    size_t index;
    double top, bottom;
  };
  std::shared_ptr<TextFonts> fonts_;
  std::vector<Fill> fills_;
  std::vector<Text> texts_;
  std::vector<Item> items_;
  double bottom_ = 0;
  // Items by top, and the largest bottom of each prefix, for range lookups.
  mutable std::vector<size_t> byTop_;
  mutable std::vector<double> maxBottom_;
  mutable bool finished_ = false;
};

}  // namespace print
