#pragma once

#include <cairo.h>

#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace print {

// The fonts of one layout, over pango with its own cairo font map at 72 dots per inch, so
// one CSS pixel of the layout is one PDF point. Hinting is off: a text is as wide in the
// layout as on the page. Families are CSS lists ("Arial ,Helvetica,sans-serif"); a family
// the machine lacks falls back through fontconfig. Fonts are handed out as small integer
// handles valid for the life of this object. Not thread-safe; one per layout.
class TextFonts {
 public:
  struct Metrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int xHeight = 0;
  };

  TextFonts();
  ~TextFonts();
  TextFonts(const TextFonts&) = delete;
  TextFonts& operator=(const TextFonts&) = delete;

  // A font for the CSS family list, size in pixels, weight (100-900) and italic flag; its
  // metrics rounded up to whole pixels. Handles start at 1.
  uintptr_t createFont(std::string_view families, int size, int weight, bool italic, Metrics* metrics);

  // The advance width of `text` in `font`, rounded up to a whole pixel; remembered per font
  // and text, since a layout asks for the same words again and again.
  int textWidth(uintptr_t font, std::string_view text);

  // Draws `text` in `font` onto `cr` with its baseline at (x, baseline), in the current
  // source colour. The text is shaped once per font and text, whether measured or drawn
  // first: a word met again, on this page or another, is drawn from that shaping.
  void drawText(cairo_t* cr, uintptr_t font, std::string_view text, double x, double baseline);

  // How many widths were measured rather than found remembered (for tests of the cache).
  size_t measuredWidths() const { return measured_; }

 private:
  struct Font;
  struct WidthKey {
    uintptr_t font;
    std::string text;
    bool operator==(const WidthKey&) const = default;
  };
  struct WidthKeyHash {
    size_t operator()(const WidthKey& key) const;
  };

  Font& font(uintptr_t handle);
  // The layout holding `text` shaped in `font`, made at the first ask; owned by this object.
  PangoLayout* shaped(uintptr_t font, std::string_view text);

  struct Unref {
    void operator()(PangoLayout* layout) const;
  };

  struct Pango;
  std::unique_ptr<Pango> pango_;
  std::vector<std::unique_ptr<Font>> fonts_;
  std::unordered_map<WidthKey, int, WidthKeyHash> widths_;
  std::unordered_map<WidthKey, std::unique_ptr<PangoLayout, Unref>, WidthKeyHash> shaped_;
  size_t measured_ = 0;
};

}  // namespace print
