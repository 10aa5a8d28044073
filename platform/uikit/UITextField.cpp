/*
 * Connects UITextInput's editing hooks to a text field's delegate and control events. Each
 * should-hook asks the delegate, and no delegate means yes; each did-hook tells the delegate and
 * then sends its event. The clear and return keys come in through userClear and userReturn, which
 * hold the field alive while delegate code runs.
 */
#include "platform/uikit/UITextField.h"

#include "platform/uikit/UIApplication.h"

namespace uikit {

UITextField::~UITextField() = default;

void UITextField::setLeftView(std::shared_ptr<UIView> view) {
  // Setting the same view again leaves it where it is instead of removing it and inserting it
  // again.
  if (leftView_ == view) return;
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  // Index 0 puts the left view beneath the field's other subviews.
  if (leftView_) insertSubview(leftView_, 0);
}

static bool modeShows(UITextFieldViewMode mode, bool editing) {
  switch (mode) {
    case UITextFieldViewMode::Never: return false;
    case UITextFieldViewMode::WhileEditing: return editing;
    case UITextFieldViewMode::UnlessEditing: return !editing;
    case UITextFieldViewMode::Always: return true;
  }
  // Reached only for a value outside the four named modes.
  return false;
}

bool UITextField::isLeftViewShown() const { return leftView_ && modeShows(leftViewMode, isEditing()); }

bool UITextField::isClearButtonShown() const { return !text().empty() && modeShows(clearButtonMode, isEditing()); }

bool UITextField::shouldBeginEditing() {
  auto d = strongDelegate();
  return !d || d->textFieldShouldBeginEditing(*this);
}

void UITextField::didBeginEditing() {
  if (auto d = strongDelegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(UIControlEvents::EditingDidBegin);
}

bool UITextField::shouldEndEditing() {
  auto d = strongDelegate();
  return !d || d->textFieldShouldEndEditing(*this);
}

void UITextField::didEndEditing() {
  if (auto d = strongDelegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(UIControlEvents::EditingDidEnd);
}

bool UITextField::shouldChangeText(TextRange range, const std::string& replacement) {
  auto d = strongDelegate();
  return !d || d->shouldChangeCharactersInRange(*this, range, replacement);
}

void UITextField::didChangeText() { sendActionsForControlEvents(UIControlEvents::EditingChanged); }

bool UITextField::userClear() {
  if (!isClearButtonShown()) return false;
  auto keep = shared_from_this();
  // A clear tap starts editing first. In WhileEditing mode, a field that is not yet editing shows
  // no button, so the check above has already refused it.
  if (!isFirstResponder() && !becomeFirstResponder()) return false;
  // The delegate's refusal still answers true, because the tap reached the field.
  if (auto d = strongDelegate(); d && !d->textFieldShouldClear(*this)) return true;
  setText("");
  sendActionsForControlEvents(UIControlEvents::EditingChanged);
  return true;
}

bool UITextField::userReturn() {
  auto keep = shared_from_this();
  bool answer = true;
  if (auto d = strongDelegate()) answer = d->textFieldShouldReturn(*this);
  if (answer) sendActionsForControlEvents(UIControlEvents::PrimaryActionTriggered);
  // Answers true whatever the delegate said, since the key press reached the field; the answer
  // only decides the event.
  return true;
}

}  // namespace uikit
