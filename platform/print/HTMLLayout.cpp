#include "platform/print/HTMLLayout.h"

#include <litehtml/litehtml.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/MasterStylesheet.h"

namespace print {

namespace {

DisplayList::Color color(const litehtml::web_color& c) {
  return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
}

bool visible(const litehtml::border& b) {
  return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
}

// Code points of the longest word kept whole, and of each piece a longer one is cut into
// (see split_text).
constexpr size_t kLongWord = 30;
constexpr size_t kWordPiece = 8;

// A number as the report prints it: digits with a decimal or grouping separator, a sign,
// perhaps after an opening parenthesis ("(10 USD)").
bool isAmount(const std::string& word) {
  const size_t from = !word.empty() && word[0] == '(' ? 1 : 0;
  size_t digits = 0;
  for (size_t i = from; i < word.size(); ++i) {
    const char c = word[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if (!(c == '.' || c == ',' || (i == from && (c == '-' || c == '+')))) {
      return false;
    }
  }
  return digits > 0;
}

// A currency's three-letter code, perhaps before a closing parenthesis.
bool isCurrencyCode(const std::string& word) {
  const size_t letters = !word.empty() && word.back() == ')' ? word.size() - 1 : word.size();
  return letters == 3 && std::all_of(word.begin(), word.begin() + 3, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Hands `word` to `on_word` whole, or in pieces of kWordPiece code points when it is
// longer than kLongWord.
void wordInPieces(const std::string& word, const std::function<void(const litehtml::tchar_t*)>& on_word) {
  std::vector<size_t> starts;  // where each code point begins
  for (size_t i = 0; i < word.size(); ++i) {
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.size() <= kLongWord) {
    on_word(word.c_str());
    return;
  }
  for (size_t k = 0; k < starts.size(); k += kWordPiece) {
    const size_t end = k + kWordPiece < starts.size() ? starts[k + kWordPiece] : word.size();
    on_word(word.substr(starts[k], end - starts[k]).c_str());
  }
}

// The master stylesheet, parsed at the first layout of the process and then only read
// (a document matches its elements against the rules and never changes them), so layouts
// on different threads may share it.
litehtml::context& masterContext() {
  static litehtml::context context = [] {
    litehtml::context parsed;
    parsed.load_master_stylesheet(masterStylesheet());
    return parsed;
  }();
  return context;
}

}  // namespace

// Measures text through the fonts and records what the document draws. Every outside
// reference (images, style sheets) is answered with nothing.
class HTMLLayout::Container final : public litehtml::document_container {
 public:
  Container(std::shared_ptr<TextFonts> fonts, DisplayList& list, std::vector<KeepTogether>& lines, int width,
            int pageHeight)
      : fonts_(std::move(fonts)), list_(list), lines_(lines), width_(width), pageHeight_(pageHeight) {}

  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int /*decoration*/, litehtml::font_metrics* fm) override {
    TextFonts::Metrics m;
    uintptr_t handle = fonts_->createFont(faceName ? faceName : "", size, weight,
                                          italic == litehtml::fontStyleItalic, &m);
    descents_[handle] = m.descent;
    if (fm) {
      fm->ascent = m.ascent;
      fm->descent = m.descent;
      fm->height = m.height;
      fm->x_height = m.xHeight;
      fm->draw_spaces = false;
    }
    return handle;
  }
  void delete_font(litehtml::uint_ptr) override {}  // fonts live as long as the layout's list
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
    return fonts_->textWidth(font, text ? text : "");
  }
  // Where a line may break. Between words first: a name wraps at its blanks, and only a
  // word too long for any column (over kLongWord code points) may break anywhere, going to
  // the layout in short pieces with no space between (what a browser's `overflow-wrap:
  // anywhere` allows), so one such word never pushes the other columns off the page. An
  // amount and its currency ("12.50 EUR") never part: they go as one word.
  void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                  const std::function<void(const litehtml::tchar_t*)>& on_space) override {
    struct Token {
      bool space;
      std::string text;
    };
    std::vector<Token> tokens;
    litehtml::document_container::split_text(
        text, [&](const litehtml::tchar_t* word) { tokens.push_back({false, word ? word : ""}); },
        [&](const litehtml::tchar_t* space) { tokens.push_back({true, space ? space : ""}); });
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].space) {
        on_space(tokens[i].text.c_str());
      } else if (i + 2 < tokens.size() && isAmount(tokens[i].text) && tokens[i + 1].text == " " &&
                 isCurrencyCode(tokens[i + 2].text)) {
        on_word((tokens[i].text + " " + tokens[i + 2].text).c_str());
        i += 2;
      } else {
        wordInPieces(tokens[i].text, on_word);
      }
    }
  }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                 litehtml::web_color c, const litehtml::position& pos) override {
    if (!text || !*text) return;
    std::string run(text);
    bool blank = true;
    for (unsigned char ch : run) blank = blank && std::isspace(ch);
    if (blank) return;  // a space between words: nothing to draw, nothing to keep
    double baseline = pos.bottom() - descents_[font];
    list_.addText({static_cast<double>(pos.x), baseline, static_cast<double>(pos.top()),
                   static_cast<double>(pos.bottom()), font, color(c), std::move(run)});
    lines_.push_back({static_cast<double>(pos.top()), static_cast<double>(pos.bottom())});
  }
  int pt_to_px(int pt) const override { return pt * 4 / 3; }  // CSS: 72 pt = 96 px
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Times New Roman"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) override {
    if (marker.marker_type == litehtml::list_style_type_none) return;
    list_.addFill({static_cast<double>(marker.pos.x), static_cast<double>(marker.pos.y),
                   static_cast<double>(marker.pos.width), static_cast<double>(marker.pos.height), color(marker.color)});
  }
  // Images are never loaded: they take no room and draw nothing.
  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
    sz.width = 0;
    sz.height = 0;
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override {
    if (bg.color.alpha == 0) return;
    const litehtml::position& box = bg.clip_box;
    if (box.width <= 0 || box.height <= 0) return;
    list_.addFill({static_cast<double>(box.x), static_cast<double>(box.y), static_cast<double>(box.width),
                   static_cast<double>(box.height), color(bg.color)});
  }
  void draw_borders(litehtml::uint_ptr, const litehtml::borders& b, const litehtml::position& p, bool) override {
    auto fill = [&](const litehtml::border& side, int x, int y, int w, int h) {
      if (!visible(side) || w <= 0 || h <= 0 || side.color.alpha == 0) return;
      list_.addFill({static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), static_cast<double>(h),
                     color(side.color)});
    };
    fill(b.top, p.x, p.y, p.width, b.top.width);
    fill(b.bottom, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width);
    fill(b.left, p.x, p.y, b.left.width, p.height);
    fill(b.right, p.right() - b.right.width, p.y, b.right.width, p.height);
  }
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    if (tt == litehtml::text_transform_uppercase) {
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (tt == litehtml::text_transform_lowercase) {
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  // Linked and imported style sheets are never fetched: they add nothing.
  void import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) override { text.clear(); }
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, width_, pageHeight_);
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_print;
    media.width = media.device_width = width_;
    media.height = media.device_height = pageHeight_;
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    media.resolution = 72;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture = "";
  }

 private:
  std::shared_ptr<TextFonts> fonts_;
  DisplayList& list_;
  std::vector<KeepTogether>& lines_;
  std::map<uintptr_t, int> descents_;
  int width_;
  int pageHeight_;
};

namespace {

// Where `element` is drawn from top to bottom: its box with its padding and borders.
KeepTogether drawnBox(const litehtml::element::ptr& element) {
  const litehtml::position p = element->get_placement();
  return {static_cast<double>(p.top() - element->padding_top() - element->border_top()),
          static_cast<double>(p.bottom() + element->padding_bottom() + element->border_bottom())};
}

// The table rows of the laid-out tree, by their place in the document. A row is where its
// cells are drawn, their padding and borders included (the layout places a row's cells, not
// the row itself). A table's first row reaches up to the table's top edge and its last row
// down to its bottom edge: a page break never parts a table's borders from its rows, so no
// page holds a table's edge alone, not even that of a table without a body.
void collectRows(const litehtml::element::ptr& element, std::vector<KeepTogether>& rows) {
  if (!element) return;
  const size_t first = rows.size();
  const size_t children = element->get_children_count();
  if (element->get_display() == litehtml::display_table_row) {
    std::optional<KeepTogether> row;
    for (size_t i = 0; i < children; ++i) {
      const auto cell = element->get_child(static_cast<int>(i));
      if (!cell || cell->get_display() != litehtml::display_table_cell) continue;
      const KeepTogether box = drawnBox(cell);
      row = row ? KeepTogether{std::min(row->top, box.top), std::max(row->bottom, box.bottom)} : box;
    }
    if (row) rows.push_back(*row);
  }
  for (size_t i = 0; i < children; ++i) collectRows(element->get_child(static_cast<int>(i)), rows);
  if (element->get_display() != litehtml::display_table || rows.size() == first) return;
  const auto own = rows.begin() + static_cast<std::ptrdiff_t>(first);
  const KeepTogether table = drawnBox(element);
  auto topmost = std::min_element(own, rows.end(), [](const auto& a, const auto& b) { return a.top < b.top; });
  topmost->top = std::min(topmost->top, table.top);
  auto lowest = std::max_element(own, rows.end(), [](const auto& a, const auto& b) { return a.bottom < b.bottom; });
  lowest->bottom = std::max(lowest->bottom, table.bottom);
}

// The layout engine reads a document up to its first NUL byte: the whole document, its
// length counted, with each NUL in it (which no text should hold, but an older store might)
// as U+FFFD, the replacement character, as HTML parsers read it, so nothing after it is cut.
std::string wholeDocument(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (const char c : html) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

HTMLLayout::HTMLLayout(const std::string& html, int width, int pageHeight)
    : fonts_(std::make_shared<TextFonts>()), list_(std::make_unique<DisplayList>(fonts_)) {
  Container container(fonts_, *list_, lines_, width, pageHeight);
  litehtml::document::ptr document = litehtml::document::createFromUTF8(wholeDocument(html).c_str(), &container, &masterContext());
  if (!document) return;
  document->render(width);
  // Content wider than the page (a table of long figures, which never break) is laid out
  // at its own width and drawn smaller, the whole document alike, as a browser shrinks a
  // page to fit the paper: every column stays on the paper.
  if (document->width() > width) {
    const int wide = document->width();
    document->render(wide);
    scale_ = static_cast<double>(width) / std::max(wide, document->width());
  }
  litehtml::position clip(0, 0, std::max(width, document->width()), std::max(document->height(), 1));
  document->draw(0, 0, 0, &clip);
  height_ = list_->bottom();
  collectRows(document->root(), blocks_);
  blocks_.insert(blocks_.end(), lines_.begin(), lines_.end());
  list_->finish();
}

HTMLLayout::~HTMLLayout() = default;

size_t HTMLLayout::measuredWidths() const { return fonts_->measuredWidths(); }

}  // namespace print
