#pragma once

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
};

}  // namespace uikit
