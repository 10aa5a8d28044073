/*
 * Builds a placeholder screen's view: its localized title and a centred, wrapping label saying it
 * is not available yet.
 */
#include "app/PlaceholderViewController.h"

#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIColor.h"

namespace tallify {

void PlaceholderViewController::viewDidLoad() {
  uikit::UIViewController::viewDidLoad();
  setTitle(foundation::localizedString(titleKey_));
  auto v = view();
  v->backgroundColor = uikit::UIColor::whiteColor();
  message_ = uikit::make<uikit::UILabel>();
  message_->text = foundation::localizedString("COMMON_NOT_AVAILABLE_YET");
  message_->numberOfLines = 0;
  message_->textAlignment = uikit::NSTextAlignment::Center;
  // The label is inset 16 on each side, so a view 320 wide gives a label 288 wide.
  message_->frame = uikit::Rect::make(16, 16, v->frame.width() - 32, 44);
  v->addSubview(message_);
}

}  // namespace tallify
