#pragma once

#include <cstddef>
#include <string>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView.h"

namespace uikit {

enum class NSTextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

// A text. The renderer draws `text` as text, never as markup.
class UILabel : public UIView {
 public:
  using UIView::UIView;
  const char* className() const override { return "UILabel"; }

  std::string text;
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

  // Roughly how wide the text draws on one line, in points, with room to spare. There is
  // no text layout behind the views; a generous average glyph keeps a short text (an
  // amount) whole when the renderer scales its row to a narrower screen (320 of 375 points).
  double estimatedTextWidth() const {
    size_t glyphs = 0;
    for (unsigned char c : text) glyphs += (c & 0xC0) != 0x80;
    return static_cast<double>(glyphs) * font.pointSize * 0.62 + 12;
  }
};

}  // namespace uikit
