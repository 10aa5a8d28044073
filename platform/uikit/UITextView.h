#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UITextInput.h"

namespace uikit {

class UITextView;

// What a text view asks and tells its delegate. Every method has the platform's default
// answer, so a delegate overrides only what it needs.
class UITextViewDelegate {
 public:
  virtual ~UITextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(UITextView&) { return true; }
  virtual void textViewDidBeginEditing(UITextView&) {}
  virtual bool textViewShouldEndEditing(UITextView&) { return true; }
  virtual void textViewDidEndEditing(UITextView&) {}
  // Asked before every edit the user makes: replace the UTF-16 `range` of the current text
  // by `text` (empty for a deletion; "\n" for the return key). False refuses the edit.
  virtual bool shouldChangeTextInRange(UITextView&, TextRange range, const std::string& text) {
    (void)range, (void)text;
    return true;
  }
  // Told after an edit was applied.
  virtual void textViewDidChange(UITextView&) {}
};

// A multi-line text input: the return key types a line break like any other character,
// and the text keeps its line breaks as typed. Editing (first responder, UTF-16 range
// edits, caret) is UITextInput's; the delegate is asked at each step as the platform does.
// A text view is no control on the platform: it sends no control events.
class UITextView : public UITextInput {
 public:
  using UITextInput::UITextInput;
  ~UITextView() override;
  const char* className() const override { return "UITextView"; }

  std::weak_ptr<UITextViewDelegate> delegate;
  // False: the user cannot start editing (the text can still be read and set in code).
  bool editable = true;
  // What a screen reader calls the text view (it shows no placeholder or label of its own).
  std::string accessibilityLabel;
  // Visual only.
  UIFont font = UIFont::systemFontOfSize(17);
  std::optional<UIColor> textColor;

 protected:
  bool keepsLineBreaks() const override { return true; }
  bool shouldBeginEditing() override;
  void didBeginEditing() override;
  bool shouldEndEditing() override;
  void didEndEditing() override;
  bool shouldChangeText(TextRange range, const std::string& replacement) override;
  void didChangeText() override;
};

}  // namespace uikit
