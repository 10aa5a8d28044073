#include "platform/uikit/UITextField.h"

#include "platform/uikit/UIApplication.h"

namespace uikit {

UITextField::~UITextField() = default;

void UITextField::setText(std::string text) {
  text_ = std::move(text);
  selection_ = TextRange{utf16Length(text_), 0};
}

void UITextField::setSelectedRange(TextRange range) {
  if (range.location + range.length <= utf16Length(text_)) selection_ = range;
}

void UITextField::setLeftView(std::shared_ptr<UIView> view) {
  if (leftView_ == view) return;
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  if (leftView_) insertSubview(leftView_, 0);
}

static bool modeShows(UITextFieldViewMode mode, bool editing) {
  switch (mode) {
    case UITextFieldViewMode::Never: return false;
    case UITextFieldViewMode::WhileEditing: return editing;
    case UITextFieldViewMode::UnlessEditing: return !editing;
    case UITextFieldViewMode::Always: return true;
  }
  return false;
}

bool UITextField::isLeftViewShown() const { return leftView_ && modeShows(leftViewMode, isEditing()); }

bool UITextField::isClearButtonShown() const { return !text_.empty() && modeShows(clearButtonMode, isEditing()); }

bool UITextField::isFirstResponder() const { return UIApplication::shared()->firstResponder().get() == this; }

bool UITextField::becomeFirstResponder() {
  auto app = UIApplication::shared();
  if (isFirstResponder()) return true;
  auto keep = std::static_pointer_cast<UITextField>(shared_from_this());
  if (auto d = strongDelegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (auto current = app->firstResponder(); current && !current->resignFirstResponder()) return false;
  app->setFirstResponder(keep);
  selection_ = TextRange{utf16Length(text_), 0};
  if (auto d = strongDelegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(UIControlEvents::EditingDidBegin);
  return true;
}

bool UITextField::resignFirstResponder() {
  auto app = UIApplication::shared();
  if (!isFirstResponder()) return true;
  auto keep = shared_from_this();
  if (auto d = strongDelegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  app->setFirstResponder(nullptr);
  if (auto d = strongDelegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(UIControlEvents::EditingDidEnd);
  return true;
}

bool UITextField::userReplaceCharacters(TextRange range, const std::string& replacement) {
  auto keep = shared_from_this();
  if (!isFirstResponder() && !becomeFirstResponder()) return false;
  if (!isValidUtf8(replacement)) return false;
  const size_t replacementUnits = utf16Length(replacement);
  if (replacementUnits > kMaxLength) return false;
  auto edited = replaceCharactersInRange(text_, range, replacement);
  if (!edited || utf16Length(*edited) > kMaxLength) return false;
  if (auto d = strongDelegate(); d && !d->shouldChangeCharactersInRange(*this, range, replacement)) return true;
  text_ = std::move(*edited);
  selection_ = TextRange{range.location + replacementUnits, 0};
  sendActionsForControlEvents(UIControlEvents::EditingChanged);
  return true;
}

bool UITextField::userType(const std::string& text) {
  if (!isValidUtf8(text)) return false;
  // One keystroke per character (code point), as a keyboard sends them.
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    if (!userReplaceCharacters(selection_, text.substr(i, len))) return false;
    i += len;
  }
  return true;
}

bool UITextField::userDeleteBackward() {
  if (selection_.length > 0) return userReplaceCharacters(selection_, "");
  auto range = rangeOfCharacterBefore(text_, selection_.location);
  if (!range) return isFirstResponder() || becomeFirstResponder();  // nothing to delete
  return userReplaceCharacters(*range, "");
}

bool UITextField::userClear() {
  if (!isClearButtonShown()) return false;
  auto keep = shared_from_this();
  if (!isFirstResponder() && !becomeFirstResponder()) return false;
  if (auto d = strongDelegate(); d && !d->textFieldShouldClear(*this)) return true;
  text_.clear();
  selection_ = TextRange{};
  sendActionsForControlEvents(UIControlEvents::EditingChanged);
  return true;
}

bool UITextField::userReturn() {
  auto keep = shared_from_this();
  bool answer = true;
  if (auto d = strongDelegate()) answer = d->textFieldShouldReturn(*this);
  if (answer) sendActionsForControlEvents(UIControlEvents::PrimaryActionTriggered);
  return true;
}

}  // namespace uikit
