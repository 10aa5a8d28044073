/*
 * Answers UITextInput's hooks for a text view by asking or telling its delegate, and a missing
 * delegate counts as consent; unlike the text field, it sends no control events.
 */
#include "platform/uikit/UITextView.h"

namespace uikit {

UITextView::~UITextView() = default;

bool UITextView::shouldBeginEditing() {
  // A view that is not editable refuses before the delegate is asked.
  if (!editable) return false;
  auto d = delegate.lock();
  return !d || d->textViewShouldBeginEditing(*this);
}

void UITextView::didBeginEditing() {
  if (auto d = delegate.lock()) d->textViewDidBeginEditing(*this);
}

bool UITextView::shouldEndEditing() {
  auto d = delegate.lock();
  return !d || d->textViewShouldEndEditing(*this);
}

void UITextView::didEndEditing() {
  if (auto d = delegate.lock()) d->textViewDidEndEditing(*this);
}

bool UITextView::shouldChangeText(TextRange range, const std::string& replacement) {
  auto d = delegate.lock();
  return !d || d->shouldChangeTextInRange(*this, range, replacement);
}

void UITextView::didChangeText() {
  if (auto d = delegate.lock()) d->textViewDidChange(*this);
}

}  // namespace uikit
