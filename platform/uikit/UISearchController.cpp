/*
 * Wires a search bar's text field and cancel button to the bar's own handlers, which pass each
 * event on to the bar's delegate and to the search controller holding the bar. The controller puts
 * a raw back-pointer into the bar when it is constructed and clears it when it is destroyed. It
 * turns each change of activity and each text edit into one call to its results updater. Starting
 * to edit makes the search active, and cancel makes it inactive.
 */
#include "platform/uikit/UISearchController.h"

namespace uikit {

UISearchBar::UISearchBar() : field_(make<UITextField>()), cancelButton_(make<UIButton>(UIButtonType::System)) {
  field_->returnKeyType = UIReturnKeyType::Search;
  field_->clearButtonMode = UITextFieldViewMode::WhileEditing;
  cancelButton_->setTitle("Cancel");
}

void UISearchBar::prepare() {
  UIView::prepare();
  // Each target captures the bar weakly, so the handlers stored in the bar's own field and button
  // never keep the bar alive, and a handler that runs after the bar is gone does nothing.
  std::weak_ptr<UIView> weak = weak_from_this();
  auto with = [weak](auto member) {
    return [weak, member](UIControl&) {
      if (auto self = weak.lock()) (static_cast<UISearchBar&>(*self).*member)();
    };
  };
  field_->addTarget(with(&UISearchBar::textChanged), UIControlEvents::EditingChanged);
  field_->addTarget(with(&UISearchBar::beganEditing), UIControlEvents::EditingDidBegin);
  field_->addTarget(
      [weak](UIControl&) {
        if (auto self = weak.lock()) {
          auto& bar = static_cast<UISearchBar&>(*self);
          if (auto d = bar.delegate.lock()) d->textDidEndEditing(bar);
        }
      },
      UIControlEvents::EditingDidEnd);
  field_->addTarget(
      [weak](UIControl&) {
        if (auto self = weak.lock()) {
          auto& bar = static_cast<UISearchBar&>(*self);
          if (auto d = bar.delegate.lock()) d->searchButtonClicked(bar);
        }
      },
      UIControlEvents::PrimaryActionTriggered);
  cancelButton_->addTarget(with(&UISearchBar::userCancel), UIControlEvents::TouchUpInside);
  addSubview(field_);
}

void UISearchBar::textChanged() {
  // Holds the bar for the whole call, so a delegate or updater that drops the last other reference
  // to it cannot destroy it mid-method.
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->textDidChange(*this, text());
  if (controller_) controller_->update();
}

void UISearchBar::beganEditing() {
  auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->textDidBeginEditing(*this);
  // Only an edit that begins while the search is inactive activates it; later edits leave the
  // state and the updater alone.
  if (controller_ && !controller_->isActive()) controller_->setActive(true);
}

void UISearchBar::userCancel() {
  auto keep = shared_from_this();
  // Read before the field is cleared, so the delegate hears of an empty text only when there was
  // text to lose.
  const bool hadText = !text().empty();
  field_->setText("");
  // Cancel goes on even when the field's delegate keeps the editing open.
  (void)field_->resignFirstResponder();
  if (auto d = delegate.lock()) {
    if (hadText) d->textDidChange(*this, "");
    d->cancelButtonClicked(*this);
  }
  if (controller_) controller_->setActive(false);
}

void UISearchBar::layoutSubviews() {
  // The cancel button is added or removed only when its presence must change; it appears while the
  // search is active even if showsCancelButton is false.
  const bool showCancel = showsCancelButton || (controller_ && controller_->isActive());
  if (showCancel && cancelButton_->superview() != this) addSubview(cancelButton_);
  if (!showCancel && cancelButton_->superview() == this) cancelButton_->removeFromSuperview();
}

UISearchController::UISearchController(std::shared_ptr<UIViewController> searchResultsController)
    : searchBar_(make<UISearchBar>()), resultsController_(std::move(searchResultsController)) {
  // The destructor clears this pointer, so a bar that outlives its controller stops calling into
  // it.
  searchBar_->controller_ = this;
}

UISearchController::~UISearchController() { searchBar_->controller_ = nullptr; }

void UISearchController::setActive(bool active) {
  // A repeated value changes nothing and does not notify the updater.
  if (active_ == active) return;
  active_ = active;
  update();
}

void UISearchController::update() {
  auto keep = shared_from_this();
  if (auto updater = searchResultsUpdater.lock()) updater->updateSearchResultsForSearchController(*this);
}

}  // namespace uikit
