#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextInput.h"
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
// the platform does. The text, caret and range edits are UITextInput's.
class UITextField : public UITextInput {
 public:
  using UITextInput::UITextInput;
  ~UITextField() override;
  const char* className() const override { return "UITextField"; }

  std::string placeholder;
  // What a screen reader calls the field when the labels drawn around it do not name it
  // alone; empty: the placeholder, else those labels.
  std::string accessibilityLabel;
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

  // --- The user's keyboard, beyond UITextInput's edits -----------------------------------
  // Beginning editing asks textFieldShouldBeginEditing, then tells textFieldDidBeginEditing
  // and sends EditingDidBegin; ending asks textFieldShouldEndEditing, then tells
  // textFieldDidEndEditing and sends EditingDidEnd. An edit asks
  // shouldChangeCharactersInRange and, when applied, sends EditingChanged.
  //
  // The clear button: asks textFieldShouldClear; when it agrees, empties the text and
  // sends EditingChanged. False when the field shows no clear button.
  [[nodiscard]] bool userClear();
  // The return key: asks textFieldShouldReturn; when it answers true sends
  // PrimaryActionTriggered.
  [[nodiscard]] bool userReturn();

 protected:
  bool shouldBeginEditing() override;
  void didBeginEditing() override;
  bool shouldEndEditing() override;
  void didEndEditing() override;
  bool shouldChangeText(TextRange range, const std::string& replacement) override;
  void didChangeText() override;

 private:
  std::shared_ptr<UITextFieldDelegate> strongDelegate() const { return delegate.lock(); }

  std::shared_ptr<UIView> leftView_;
};

}  // namespace uikit
