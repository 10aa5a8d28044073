/*
 * Keeps the text and caret of an editable control and turns the user's keys and selections into
 * checked UTF-16 range edits. Each user* call first makes the control the first responder through
 * becomeFirstResponder, which asks UIApplication's current responder to resign. The subclass's
 * should and did hooks then run around the change. Every path that calls hooks holds a strong
 * reference, because hook code may drop the last other one.
 */
#include "platform/uikit/UITextInput.h"

#include "platform/foundation/OutsideText.h"
#include "platform/uikit/UIApplication.h"

namespace uikit {

UITextInput::~UITextInput() = default;

void UITextInput::setText(std::string text) {
  text_ = std::move(text);
  selection_ = TextRange{utf16Length(text_), 0};
}

void UITextInput::setSelectedTextRange(TextRange range) {
  // Only the bounds are checked: with text "abc" (3 units), {2,1} is taken and {2,2} is ignored.
  if (range.location + range.length <= utf16Length(text_)) selection_ = range;
}

bool UITextInput::isFirstResponder() const { return UIApplication::shared()->firstResponder().get() == this; }

bool UITextInput::becomeFirstResponder() {
  auto app = UIApplication::shared();
  if (isFirstResponder()) return true;
  auto keep = std::static_pointer_cast<UITextInput>(shared_from_this());
  // Asked before the current responder resigns, so a refusal leaves that responder editing.
  if (!shouldBeginEditing()) return false;
  if (auto current = app->firstResponder(); current && !current->resignFirstResponder()) return false;
  app->setFirstResponder(keep);
  // The caret goes to the end before didBeginEditing runs, so the hook already sees it there.
  selection_ = TextRange{utf16Length(text_), 0};
  didBeginEditing();
  return true;
}

bool UITextInput::resignFirstResponder() {
  auto app = UIApplication::shared();
  if (!isFirstResponder()) return true;
  auto keep = shared_from_this();
  if (!shouldEndEditing()) return false;
  app->setFirstResponder(nullptr);
  didEndEditing();
  return true;
}

bool UITextInput::userReplaceCharacters(TextRange range, const std::string& typed) {
  auto keep = shared_from_this();
  if (!isFirstResponder() && !becomeFirstResponder()) return false;
  if (!isValidUtf8(typed)) return false;
  // What the user sends comes from outside: controls never enter the text.
  const std::string replacement =
      foundation::withoutControlCharacters(typed, keepsLineBreaks() ? foundation::LineBreaks::Keep : foundation::LineBreaks::Drop);
  const size_t replacementUnits = utf16Length(replacement);
  if (replacementUnits > kMaxLength) return false;
  auto edited = replaceCharactersInRange(text_, range, replacement);
  if (!edited || utf16Length(*edited) > kMaxLength) return false;
  if (!shouldChangeText(range, replacement)) return true;
  text_ = std::move(*edited);
  // Example: text "abc", range {1,1} and replacement "xy" give "axyc" with the caret at 3.
  selection_ = TextRange{range.location + replacementUnits, 0};
  didChangeText();
  return true;
}

bool UITextInput::userSelect(TextRange range) {
  // A range that cannot be replaced is no place in the text either. It is checked again
  // once editing began: a screen may set the text when editing begins.
  const auto fits = [&] { return replaceCharactersInRange(text_, range, "").has_value(); };
  if (!fits()) return false;
  auto keep = shared_from_this();
  if (!isFirstResponder() && !becomeFirstResponder()) return false;
  if (!fits()) return false;
  selection_ = range;
  return true;
}

bool UITextInput::userType(const std::string& text) {
  if (!isValidUtf8(text)) return false;
  // One keystroke per character (code point), as a keyboard sends them.
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Byte count from the UTF-8 lead byte: 0x61 gives 1, 0xC3 gives 2, 0xE2 gives 3, and anything
    // else gives 4. The input was checked above, and each step skips a whole character, so a
    // continuation byte never leads here.
    const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    // Each keystroke goes at the current caret, which the previous edit moved. A refused character
    // stops the loop, and the characters already typed stay.
    if (!userReplaceCharacters(selection_, text.substr(i, len))) return false;
    i += len;
  }
  return true;
}

bool UITextInput::userDeleteBackward() {
  if (selection_.length > 0) return userReplaceCharacters(selection_, "");
  auto range = rangeOfCharacterBefore(text_, selection_.location);
  if (!range) return isFirstResponder() || becomeFirstResponder();  // nothing to delete
  return userReplaceCharacters(*range, "");
}

}  // namespace uikit
