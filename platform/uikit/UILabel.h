#pragma once

#include <cstddef>
#include <string>

#include "platform/foundation/NamedText.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView.h"

namespace uikit {

enum class NSTextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

enum class UILayoutConstraintAxis { Horizontal = 0, Vertical = 1 };
using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;

// A text. The renderer draws `text` as text, never as markup.
class UILabel : public UIView {
 public:
  using UIView::UIView;
  const char* className() const override { return "UILabel"; }

  std::string text;
  // Sets `text` to a text of the interface's words and names (see foundation::NamedText),
  // saying which of its parts are names for as long as `text` stays that text: a screen
  // that sets `text` anew (a reused cell) leaves no names behind.
  void setNamedText(foundation::NamedText named) {
    text = named.text();
    named_ = std::move(named);
  }
  // `text` with the names setNamedText gave it, while it is still that text; else `text`
  // as words alone.
  foundation::NamedText namedText() const {
    return named_.text() == text ? named_ : foundation::NamedText::words(text);
  }
  // Visual only.
  std::optional<UIColor> textColor;
  UIFont font = UIFont::systemFontOfSize(17);
  NSTextAlignment textAlignment = NSTextAlignment::Natural;
  int numberOfLines = 1;  // 0: as many as needed
  // A one-line text that must show whole (an amount): where its frame is too narrow, the
  // renderer draws it in a smaller font, down to `minimumScaleFactor` of `font`, before it
  // cuts it short.
  bool adjustsFontSizeToFitWidth = false;
  double minimumScaleFactor = 0.5;

  // How firmly the text keeps its width against a text beside it on its line (default
  // UILayoutPriorityDefaultHigh). Where a text that must show whole is too narrow, the
  // renderer first takes the room it lacks from a text beside it of lower horizontal
  // priority (a name, cut short instead), and only then draws it smaller: so it is drawn
  // smaller only when it alone is wider than its row. The vertical priority is kept, not
  // drawn.
  void setContentCompressionResistancePriority(UILayoutPriority priority, UILayoutConstraintAxis axis) {
    compressionResistance_[static_cast<int>(axis)] = priority;
  }
  UILayoutPriority contentCompressionResistancePriority(UILayoutConstraintAxis axis) const {
    return compressionResistance_[static_cast<int>(axis)];
  }

  // Roughly how wide the text draws on one line, in points, with room to spare. There is
  // no text layout behind the views; a generous average glyph keeps a short text (an
  // amount) whole when the renderer scales its row to a narrower screen (320 of 375 points).
  double estimatedTextWidth() const {
    size_t glyphs = 0;
    for (unsigned char c : text) glyphs += (c & 0xC0) != 0x80;
    return static_cast<double>(glyphs) * font.pointSize * 0.62 + 12;
  }

 private:
  UILayoutPriority compressionResistance_[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
  foundation::NamedText named_;
};

}  // namespace uikit
