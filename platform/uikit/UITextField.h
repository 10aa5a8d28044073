#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/Utf16.h"

namespace uikit {

class UITextField;

// What a text field asks and tells its delegate. Every method has the platform's default
// answer, so a delegate overrides only what it needs.
class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
  virtual void textFieldDidBeginEditing(UITextField&) {}
  virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
  virtual void textFieldDidEndEditing(UITextField&) {}
  // Asked before every edit the user makes: replace the UTF-16 `range` of the current text
  // by `replacement` (empty for a deletion). False refuses the edit.
  virtual bool shouldChangeCharactersInRange(UITextField&, TextRange range, const std::string& replacement) {
    (void)range, (void)replacement;
    return true;
  }
  virtual bool textFieldShouldClear(UITextField&) { return true; }
  virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

enum class UITextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
// The platform's values; the renderer maps them to the page's input modes.
enum class UIKeyboardType { Default = 0, NumbersAndPunctuation = 2, NumberPad = 4, PhonePad = 5, EmailAddress = 7, DecimalPad = 8 };
enum class UIReturnKeyType { Default = 0, Go = 1, Next = 4, Search = 6, Done = 9 };

// A one-line text input. Code sets `setText` freely; what the user does arrives through
// the user* calls (the driver's and the renderer's keyboard), each asking the delegate as
// the platform does. Edits count in UTF-16 units, as the browser and the platform do.
class UITextField : public UIControl {
 public:
  // Longest text a user edit may produce, and longest single replacement, in UTF-16 units.
  static constexpr size_t kMaxLength = 10000;

  using UIControl::UIControl;
  ~UITextField() override;
  const char* className() const override { return "UITextField"; }

  const std::string& text() const { return text_; }
  // Sets the text without asking the delegate; the caret moves to the end.
  void setText(std::string text);
  // The caret or selection, in UTF-16 units.
  TextRange selectedRange() const { return selection_; }
  // Selects `range` when it lies within the text; otherwise nothing changes.
  void setSelectedRange(TextRange range);

  std::string placeholder;
  std::weak_ptr<UITextFieldDelegate> delegate;
  UITextFieldViewMode clearButtonMode = UITextFieldViewMode::Never;
  UIKeyboardType keyboardType = UIKeyboardType::Default;
  UIReturnKeyType returnKeyType = UIReturnKeyType::Default;
  bool secureTextEntry = false;
  // Visual only.
  UIFont font = UIFont::systemFontOfSize(17);
  std::optional<UIColor> textColor;
  NSTextAlignment textAlignment = NSTextAlignment::Natural;

  // The view at the left end of the field (an error icon); shown as `leftViewMode` says.
  // It becomes a subview of the field, so its taps reach it.
  const std::shared_ptr<UIView>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<UIView> view);
  UITextFieldViewMode leftViewMode = UITextFieldViewMode::Never;
  // Whether the left view shows now, given its mode and whether the field is editing.
  bool isLeftViewShown() const;
  // Whether the clear button shows now.
  bool isClearButtonShown() const;

  // --- First responder -------------------------------------------------------------------
  // Starts editing: asks textFieldShouldBeginEditing, ends the editing of the current first
  // responder (which may refuse), then tells textFieldDidBeginEditing and sends
  // EditingDidBegin. True when the field is (now) the first responder. A refusal is the
  // delegates' own decision, already carried out, so callers that only ask may ignore it.
  bool becomeFirstResponder();
  // Ends editing: asks textFieldShouldEndEditing, then tells textFieldDidEndEditing and
  // sends EditingDidEnd. True when the field is no longer the first responder.
  bool resignFirstResponder();
  bool isFirstResponder() const;
  bool isEditing() const { return isFirstResponder(); }

  // --- The user's keyboard ---------------------------------------------------------------
  // One edit: replace the UTF-16 `range` by `replacement`. Starts editing first when the
  // field is not the first responder (false if it cannot). Refused (false, nothing asked)
  // when the range is outside the text or splits a character, or the result would pass
  // kMaxLength. Otherwise asks shouldChangeCharactersInRange; when it agrees, applies the
  // edit, puts the caret after the replacement and sends EditingChanged. Answers whether
  // the edit reached the delegate (a delegate's refusal still counts as delivered).
  [[nodiscard]] bool userReplaceCharacters(TextRange range, const std::string& replacement);
  // Types `text` character by character at the caret, one edit per character.
  [[nodiscard]] bool userType(const std::string& text);
  // Backspace at the caret (or removes the selection).
  [[nodiscard]] bool userDeleteBackward();
  // The clear button: asks textFieldShouldClear; when it agrees, empties the text and
  // sends EditingChanged. False when the field shows no clear button.
  [[nodiscard]] bool userClear();
  // The return key: asks textFieldShouldReturn; when it answers true sends
  // PrimaryActionTriggered.
  bool userReturn();

 private:
  std::shared_ptr<UITextFieldDelegate> strongDelegate() const { return delegate.lock(); }

  std::string text_;
  TextRange selection_;
  std::shared_ptr<UIView> leftView_;
};

}  // namespace uikit
