/*
 * Wraps pango over cairo for one layout's fonts. createFont fills a font description, measures its
 * metrics and returns its place in fonts_ plus one as the handle, which font turns back into the
 * description. textWidth and drawText both go through shaped, which keeps one PangoLayout per
 * handle and text; textWidth caches the rounded width on top of that and counts misses. The 72 dpi
 * unhinted context makes measured and drawn widths agree.
 */
#include "platform/print/TextFonts.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace print {

namespace {

// Rounding up means a width or metric is never under the real one: 10445 units over a PANGO_SCALE
// of 1024 is 10.2, giving 11.
int ceilUnits(int pangoUnits) { return static_cast<int>(std::ceil(static_cast<double>(pangoUnits) / PANGO_SCALE)); }

// "Arial ,Helvetica,'Times New Roman'" -> "Arial,Helvetica,Times New Roman": pango takes a
// comma-separated list without CSS quoting.
std::string familyList(std::string_view css) {
  std::string out;
  size_t start = 0;
  // The `<=` gives the text after the last comma its own pass; an empty list makes one pass over
  // an empty name, so it, like an all-blank list, yields "serif".
  while (start <= css.size()) {
    size_t end = css.find(',', start);
    if (end == std::string_view::npos) end = css.size();
    std::string_view name = css.substr(start, end - start);
    // Quotes count as blanks and only the ends of each name are trimmed, so inner spaces of a name
    // stay.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    if (!name.empty()) {
      if (!out.empty()) out += ',';
      out += name;
    }
    start = end + 1;
  }
  return out.empty() ? "serif" : out;
}

}  // namespace

struct TextFonts::Pango {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  ~Pango() {
    if (context) g_object_unref(context);
    if (map) g_object_unref(map);
  }
};

struct TextFonts::Font {
  PangoFontDescription* description = nullptr;
  ~Font() {
    if (description) pango_font_description_free(description);
  }
};

size_t TextFonts::WidthKeyHash::operator()(const WidthKey& key) const {
  // The small integer handle is multiplied by a large odd constant to spread it over the high bits
  // before mixing with the text's hash.
  return std::hash<std::string>()(key.text) ^ (std::hash<uintptr_t>()(key.font) * 0x9e3779b97f4a7c15ULL);
}

TextFonts::TextFonts() : pango_(std::make_unique<Pango>()) {
  pango_->map = pango_cairo_font_map_new();
  if (!pango_->map) throw std::runtime_error("no font map");
  // At 72 dpi a size in pixels is a size in PDF points.
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(pango_->map), 72.0);
  pango_->context = pango_font_map_create_context(pango_->map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_->context, options);
  cairo_font_options_destroy(options);
}

TextFonts::~TextFonts() = default;

TextFonts::Font& TextFonts::font(uintptr_t handle) {
  // Handles are 1-based: with three fonts, handle 3 reads fonts_[2], while 0 or 4 throws.
  if (handle == 0 || handle > fonts_.size()) throw std::out_of_range("no such font");
  return *fonts_[handle - 1];
}

uintptr_t TextFonts::createFont(std::string_view families, int size, int weight, bool italic, Metrics* metrics) {
  auto made = std::make_unique<Font>();
  made->description = pango_font_description_new();
  pango_font_description_set_family(made->description, familyList(families).c_str());
  // Size is clamped to at least one pixel; pango's numeric weights follow the CSS scale, 400
  // normal and 700 bold.
  pango_font_description_set_absolute_size(made->description, std::max(size, 1) * PANGO_SCALE);
  pango_font_description_set_weight(made->description, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(made->description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

  if (metrics) {
    PangoFontMetrics* m = pango_context_get_metrics(pango_->context, made->description, nullptr);
    metrics->ascent = ceilUnits(pango_font_metrics_get_ascent(m));
    metrics->descent = ceilUnits(pango_font_metrics_get_descent(m));
    metrics->height = metrics->ascent + metrics->descent;
    pango_font_metrics_unref(m);
    std::unique_ptr<PangoLayout, Unref> x(pango_layout_new(pango_->context));
    pango_layout_set_font_description(x.get(), made->description);
    pango_layout_set_text(x.get(), "x", 1);
    PangoRectangle ink;
    pango_layout_get_extents(x.get(), &ink, nullptr);
    // The x-height is the ink height of a lone "x", kept at least 1 even when that ink is empty.
    metrics->xHeight = std::max(1, ceilUnits(ink.height));
  }
  fonts_.push_back(std::move(made));
  return fonts_.size();
}

void TextFonts::Unref::operator()(PangoLayout* layout) const { g_object_unref(layout); }

PangoLayout* TextFonts::shaped(uintptr_t handle, std::string_view text) {
  WidthKey key{handle, std::string(text)};
  // An unknown handle throws only on a miss, before any layout is made; map nodes do not move, so
  // the returned pointer stays valid while this object lives.
  if (auto it = shaped_.find(key); it != shaped_.end()) return it->second.get();
  Font& f = font(handle);
  std::unique_ptr<PangoLayout, Unref> layout(pango_layout_new(pango_->context));
  pango_layout_set_font_description(layout.get(), f.description);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return shaped_.emplace(std::move(key), std::move(layout)).first->second.get();
}

int TextFonts::textWidth(uintptr_t handle, std::string_view text) {
  WidthKey key{handle, std::string(text)};
  if (auto it = widths_.find(key); it != widths_.end()) return it->second;
  PangoRectangle logical;
  // The logical extent is the advance, so spaces and side bearings count in the width.
  pango_layout_get_extents(shaped(handle, text), nullptr, &logical);
  ++measured_;
  int width = ceilUnits(logical.width);
  widths_.emplace(std::move(key), width);
  return width;
}

void TextFonts::drawText(cairo_t* cr, uintptr_t handle, std::string_view text, double x, double baseline) {
  PangoLayout* layout = shaped(handle, text);
  // show_layout puts the layout's top-left at the current point, so its baseline offset is taken
  // off: baseline 100 with offset 12 draws from 88.
  double top = baseline - static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  cairo_move_to(cr, x, top);
  pango_cairo_show_layout(cr, layout);
}

}  // namespace print

// Fontconfig keeps a few allocations of its configuration for the life of the process
// and frees them only in FcFini, which a process using pango must never call. Under the
// leak checker of sanitizer builds they would count as leaks of every program that
// renders a PDF.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
