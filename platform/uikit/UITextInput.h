#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/Utf16.h"

namespace uikit {

// What the one-line field and the multi-line text view share: the text, the caret, the
// first responder, and the user's edits as UTF-16 range replacements (the unit the
// browser and the platform count in). Each control answers the hooks below with its own
// delegate and events, so the edit rules live here once.
class UITextInput : public UIControl {
 public:
  // Longest text a user edit may produce, and longest single replacement, in UTF-16 units.
  static constexpr size_t kMaxLength = 10000;

  using UIControl::UIControl;
  ~UITextInput() override;

  const std::string& text() const { return text_; }
  // Sets the text without asking anyone; the caret moves to the end.
  void setText(std::string text);
  // The caret or selection, in UTF-16 units.
  TextRange selectedTextRange() const { return selection_; }
  // Selects `range` when it lies within the text; otherwise nothing changes.
  void setSelectedTextRange(TextRange range);

  // --- First responder -------------------------------------------------------------------
  // Starts editing: asks shouldBeginEditing, ends the editing of the current first
  // responder (which may refuse), puts the caret at the end, then didBeginEditing. True
  // when the control is (now) the first responder. A refusal is the screen's own decision,
  // already carried out, so callers that only ask may ignore it.
  bool becomeFirstResponder();
  // Ends editing: asks shouldEndEditing, then didEndEditing. True when the control is no
  // longer the first responder.
  bool resignFirstResponder();
  bool isFirstResponder() const;
  bool isEditing() const { return isFirstResponder(); }

  // --- The user's keyboard ---------------------------------------------------------------
  // One edit: replace the UTF-16 `range` by `replacement`. Starts editing first when the
  // control is not the first responder (false if it cannot). Refused (false, nothing
  // asked) when the replacement is not UTF-8, the range is outside the text or splits a
  // character, or the result would pass kMaxLength. Otherwise asks shouldChangeText; when
  // it agrees, applies the edit, puts the caret after the replacement and runs
  // didChangeText. Answers whether the edit reached the screen (a screen's refusal still
  // counts as delivered). Control characters in the replacement are dropped first
  // (foundation::withoutControlCharacters); tabs and line breaks stay only in a control
  // that keepsLineBreaks().
  [[nodiscard]] bool userReplaceCharacters(TextRange range, const std::string& replacement);
  // The user selects `range` (a caret when its length is 0). Refused (false, nothing
  // changes, editing does not begin) when the range is outside the text or splits a
  // character; else starts editing first when the control is not the first responder
  // (false if it cannot).
  [[nodiscard]] bool userSelect(TextRange range);
  // Types `text` character by character at the caret, one edit per character.
  [[nodiscard]] bool userType(const std::string& text);
  // Backspace at the caret (or removes the selection).
  [[nodiscard]] bool userDeleteBackward();

 protected:
  // The control's own questions and news, each asked or told at the moment its comment in
  // the calls above says. The defaults agree and tell nobody.
  virtual bool shouldBeginEditing() { return true; }
  virtual void didBeginEditing() {}
  virtual bool shouldEndEditing() { return true; }
  virtual void didEndEditing() {}
  virtual bool shouldChangeText(TextRange range, const std::string& replacement) {
    (void)range, (void)replacement;
    return true;
  }
  virtual void didChangeText() {}
  // Whether the text is written over several lines (a text view), so tabs and line breaks
  // the user types stay in it.
  virtual bool keepsLineBreaks() const { return false; }

 private:
  std::string text_;
  TextRange selection_;
};

}  // namespace uikit
