#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NamedText.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

enum class UIAlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class UIAlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

class UIAlertAction {
 public:
  using Handler = std::function<void(UIAlertAction&)>;
  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  static std::shared_ptr<UIAlertAction> actionWithTitle(std::string title, UIAlertActionStyle style,
                                                        Handler handler = {}) {
    return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
  }

  const std::string& title() const { return title_; }
  UIAlertActionStyle style() const { return style_; }
  const Handler& handler() const { return handler_; }
  bool enabled = true;

 private:
  std::string title_;
  UIAlertActionStyle style_;
  Handler handler_;
};

// An alert or action sheet, presented with presentViewController (over the presenter,
// which stays on screen and gets no appearance callbacks). Its view holds a label for the
// title and one for the message, its text fields, and one button per action (the cancel
// action last on a sheet). Tapping an action's button dismisses the alert, then runs the
// action's handler.
class UIAlertController : public UIViewController {
  UIKIT_CONTROLLER_CLASS(UIAlertController, UIViewController)

 public:
  UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                    UIAlertControllerStyle preferredStyle);
  static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                     std::optional<std::string> message,
                                                                     UIAlertControllerStyle preferredStyle);
  // An alert whose message names someone ("Ann paid ... and cannot be removed"): the message
  // as the interface's words and names (see foundation::NamedText).
  static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                     foundation::NamedText message,
                                                                     UIAlertControllerStyle preferredStyle);

  const std::optional<std::string>& alertTitle() const { return alertTitle_; }
  const std::optional<std::string>& message() const { return message_; }
  // The message with its names; words alone unless made with a NamedText.
  foundation::NamedText namedMessage() const {
    return foundation::NamedText::withNames(message_.value_or(""), messageNames_);
  }
  UIAlertControllerStyle preferredStyle() const { return preferredStyle_; }
  // What assistive technology announces the alert as, shown nowhere: for a sheet without a
  // title whose actions alone do not say what they act on ("Book: Ann pays Ben 12 EUR").
  // Empty: the alert is named by its title, else its message, else its actions.
  std::string accessibilityLabel;

  // Adds `action`. A second cancel-style action throws ProgrammingError, as on the platform.
  void addAction(std::shared_ptr<UIAlertAction> action);
  const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
  // The action titled `title`, or nullptr.
  std::shared_ptr<UIAlertAction> actionTitled(const std::string& title) const;
  // A text field shown in an alert (alert style only), configured by `configure`.
  void addTextFieldWithConfigurationHandler(std::function<void(UITextField&)> configure = {});
  const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }
  // The button drawing `action` (made with the view), or nullptr.
  std::shared_ptr<UIButton> buttonForAction(const UIAlertAction& action);

  // What the user's tap on an action does: refused (false) when the action is disabled or
  // not this alert's; otherwise dismisses the alert, then runs the handler.
  [[nodiscard]] bool userSelectAction(const std::shared_ptr<UIAlertAction>& action);

  void loadView() override;

 private:
  std::optional<std::string> alertTitle_;
  std::optional<std::string> message_;
  std::vector<foundation::NamedText::Range> messageNames_;
  UIAlertControllerStyle preferredStyle_;
  std::vector<std::shared_ptr<UIAlertAction>> actions_;
  std::vector<std::shared_ptr<UITextField>> textFields_;
  std::vector<std::pair<std::shared_ptr<UIAlertAction>, std::shared_ptr<UIButton>>> buttons_;
};

}  // namespace uikit
