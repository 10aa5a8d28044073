#pragma once

#include <string>
#include <string_view>

#include "platform/uikit/UITextField.h"

namespace material {

// A text field that can show an error text beneath it. `isErrorRevealed` is the error
// state the screens set and test; the rest is look.
class ErrorTextField : public uikit::UITextField {
 public:
  using uikit::UITextField::UITextField;
  const char* className() const override { return "ErrorTextField"; }

  bool isErrorRevealed = false;
  std::string error;
  // Visual only.
  std::optional<uikit::UIColor> errorColor;
  double errorVerticalOffset = 8;
  std::optional<uikit::UIColor> dividerActiveColor;
  std::optional<uikit::UIColor> placeholderActiveColor;
  bool isPlaceholderUppercasedWhenEditing = false;
  bool isClearIconButtonEnabled = false;
  double detailVerticalOffset = 8;
};

// `text` without white space and line breaks at either end (the kit's `trimmed`).
// White space is the Unicode white space of the Latin-1 and general punctuation ranges.
std::string trimmed(std::string_view text);

}  // namespace material
