/*
 * Builds an alert or action-sheet controller. The screen adds actions and text fields, and
 * loadView turns them into a title label, a message label, the fields and one button per action.
 * Tapping a button dismisses the alert and then runs that action's handler. buttons_ pairs each
 * action with its button in the order shown; buttonForAction searches it, and the root view's sync
 * copies each action's enabled flag onto its button during layout. loadView reads the actions and
 * fields that exist when the view loads.
 */
#include "platform/uikit/UIAlertController.h"

#include <algorithm>

#include "platform/uikit/ProgrammingError.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace uikit {
namespace {

// The alert's root view: keeps each button's enabled state in step with its action,
// which the screen may switch while the alert shows.
class AlertView : public UIView {
 public:
  using UIView::UIView;
  const char* className() const override { return "UIAlertView"; }
  // Always reporting a need for layout lets layout reach layoutSubviews, so the buttons follow
  // actions whose enabled flag changed after loading.
  bool needsLayout() const override { return true; }
  void layoutSubviews() override {
    if (sync) sync();
  }
  // Set by loadView. It holds only a weak pointer to the controller, because the controller owns
  // this view.
  std::function<void()> sync;
};

}  // namespace

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                                     UIAlertControllerStyle preferredStyle)
    : alertTitle_(std::move(title)), message_(std::move(message)), preferredStyle_(preferredStyle) {
  // The alert is presented over the full screen, so the presenting screen stays behind it.
  modalPresentationStyle = UIModalPresentationStyle::OverFullScreen;
  // The alert title also becomes the controller's title; without one the title stays unset.
  if (alertTitle_) setTitle(*alertTitle_);
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                               std::optional<std::string> message,
                                                                               UIAlertControllerStyle preferredStyle) {
  return std::make_shared<UIAlertController>(std::move(title), std::move(message), preferredStyle);
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                               foundation::NamedText message,
                                                                               UIAlertControllerStyle preferredStyle) {
  // The plain text goes through the ordinary constructor, and the names are kept apart so the
  // message label can receive them through namedMessage in loadView.
  auto alert = std::make_shared<UIAlertController>(std::move(title), message.text(), preferredStyle);
  alert->messageNames_ = message.names();
  return alert;
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
  // A null action is ignored, and a second Cancel action throws. Other actions keep the order in
  // which they were added, which is the button order of an alert.
  if (!action) return;
  if (action->style() == UIAlertActionStyle::Cancel &&
      std::any_of(actions_.begin(), actions_.end(), [](const auto& a) { return a->style() == UIAlertActionStyle::Cancel; })) {
    throw ProgrammingError("UIAlertController can only have one action with a style of UIAlertActionStyleCancel");
  }
  actions_.push_back(std::move(action));
}

std::shared_ptr<UIAlertAction> UIAlertController::actionTitled(const std::string& title) const {
  for (const auto& action : actions_) {
    // Titles are compared exactly; when titles repeat, the first action added wins.
    if (action->title() == title) return action;
  }
  return nullptr;
}

void UIAlertController::addTextFieldWithConfigurationHandler(std::function<void(UITextField&)> configure) {
  if (preferredStyle_ != UIAlertControllerStyle::Alert) {
    throw ProgrammingError("Text fields can only be added to an alert controller of style UIAlertControllerStyleAlert");
  }
  // The handler configures the field before it is stored; the field joins the view only when
  // loadView runs.
  auto field = make<UITextField>();
  if (configure) configure(*field);
  textFields_.push_back(std::move(field));
}

std::shared_ptr<UIButton> UIAlertController::buttonForAction(const UIAlertAction& action) {
  // Loads the view if needed, because only loadView fills buttons_. Actions are matched by
  // identity, not by title.
  view();
  for (auto& [a, button] : buttons_) {
    if (a.get() == &action) return button;
  }
  return nullptr;
}

bool UIAlertController::userSelectAction(const std::shared_ptr<UIAlertAction>& action) {
  // A null action, a disabled one, or one this alert does not hold is refused with false, and the
  // alert stays.
  if (!action || !action->enabled) return false;
  if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return false;
  // Keeps the controller alive until this call returns, even if the dismissal drops its last other
  // owner.
  auto keep = shared_from_this();
  auto handler = action->handler();
  // The handler is copied before dismissal and runs only in the completion, so it sees the alert
  // already gone; the captured action keeps the handler's argument alive.
  dismissViewControllerAnimated(true, [handler, action] {
    if (handler) handler(*action);
  });
  return true;
}

void UIAlertController::loadView() {
  auto root = std::make_shared<AlertView>(UIScreen::bounds());
  std::weak_ptr<UIViewController> weakAlert = weak_from_this();
  // A weak capture prevents a cycle among the controller, its view and this closure.
  root->sync = [weakAlert] {
    if (auto self = std::static_pointer_cast<UIAlertController>(weakAlert.lock())) {
      for (auto& [action, button] : self->buttons_) button->enabled = action->enabled;
    }
  };
  if (alertTitle_) {
    auto label = make<UILabel>();
    label->text = *alertTitle_;
    label->font = UIFont::boldSystemFontOfSize(17);
    label->textAlignment = NSTextAlignment::Center;
    // Zero lines means no limit, so a long title wraps in full.
    label->numberOfLines = 0;
    root->addSubview(label);
  }
  if (message_) {
    auto label = make<UILabel>();
    // The message label takes the message text together with its names.
    label->setNamedText(namedMessage());
    label->font = UIFont::systemFontOfSize(13);
    label->textAlignment = NSTextAlignment::Center;
    label->numberOfLines = 0;
    root->addSubview(label);
  }
  // Subviews go in the order title, message, fields, then buttons.
  for (auto& field : textFields_) root->addSubview(field);
  // A sheet shows its cancel action last, apart from the others.
  std::vector<std::shared_ptr<UIAlertAction>> ordered = actions_;
  if (preferredStyle_ == UIAlertControllerStyle::ActionSheet) {
    // The partition is stable, so the other actions keep their added order: Delete, Cancel, Share
    // shows as Delete, Share, Cancel.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const auto& a) { return a->style() != UIAlertActionStyle::Cancel; });
  }
  for (auto& action : ordered) {
    auto button = make<UIButton>(UIButtonType::System);
    button->setTitle(action->title());
    button->enabled = action->enabled;
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // Both captures are weak, so the button's closure keeps neither the controller nor the action
    // alive.
    std::weak_ptr<UIAlertAction> weakAction = action;
    button->addTarget(
        [weakSelf, weakAction](UIControl&) {
          auto self = std::static_pointer_cast<UIAlertController>(weakSelf.lock());
          // A disabled action refuses the tap and the alert stays: nothing more to do.
          if (self) (void)self->userSelectAction(weakAction.lock());
        },
        UIControlEvents::TouchUpInside);
    // The pairs are stored in shown order, which buttonForAction and sync walk.
    buttons_.emplace_back(action, button);
    root->addSubview(button);
  }
  // The view is set only after it is fully built.
  setView(root);
}

}  // namespace uikit
