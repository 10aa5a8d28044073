#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"
#include "platform/uikit/UIFileInput.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextInput.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/Utf16.h"

namespace uikit {

// The user's hands, without a browser: each call is one user event on the window's
// visible screen, delivered as the platform delivers it (target-action, delegate calls),
// then finished in the application's order (UIApplication::finishEvent: the pending-
// changes hook, then the main queue's blocks), and the window laid out again. The
// browser renderer applies its events through the same calls, so tests and the page
// share one path.
//
// Every action first checks that its target can be worked now (drawn, on the top level,
// enabled; see VisibleTree.h) and refuses it otherwise, changing nothing. Main thread
// only. Programming errors of the screens (ProgrammingError) reach the caller.
class Driver {
 public:
  // The outcome of one action: accepted, or refused with the reason.
  struct [[nodiscard]] Result {
    bool accepted = false;
    std::string refusal;
    explicit operator bool() const { return accepted; }
    static Result ok() { return Result{true, {}}; }
    static Result refused(std::string why) { return Result{false, std::move(why)}; }
  };

  // Drives `window` (made key and visible when it is not yet).
  explicit Driver(std::shared_ptr<UIWindow> window);
  // Drives a new window of the screen's size showing `root`.
  explicit Driver(std::shared_ptr<UIViewController> root);

  const std::shared_ptr<UIWindow>& window() const { return window_; }

  // --- Actions ----------------------------------------------------------------------------
  // A tap: a control's tap (buttons, bar items, the back button, alert buttons); a table
  // cell's tap selects its row. Other views refuse.
  Result tap(const std::shared_ptr<UIView>& view);
  Result tap(const std::shared_ptr<UIBarButtonItem>& item);
  // The navigation bar's back button on the visible navigation controller.
  Result back();
  // Focus (begin editing) a text field or text view.
  Result focus(const std::shared_ptr<UITextInput>& field);
  // One range edit, as the browser sends it (UTF-16 range), in a field or text view.
  Result replace(const std::shared_ptr<UITextInput>& field, TextRange range, const std::string& replacement);
  // The user selects the UTF-16 `range` (a caret when empty) in a field or text view.
  Result select(const std::shared_ptr<UITextInput>& field, TextRange range);
  // Keystrokes at the caret, one edit per character.
  Result type(const std::shared_ptr<UITextInput>& field, const std::string& text);
  Result deleteBackward(const std::shared_ptr<UITextInput>& field);
  Result clear(const std::shared_ptr<UITextField>& field);
  Result returnKey(const std::shared_ptr<UITextField>& field);
  // Ends the current editing (the keyboard's dismissal). Accepted when nothing is edited.
  Result endEditing();
  Result selectRow(const std::shared_ptr<UITableView>& table, const IndexPath& indexPath);
  // The swipe's delete button (or the editing mode's delete control) on a row.
  Result swipeDelete(const std::shared_ptr<UITableView>& table, const IndexPath& indexPath);
  // The editing mode's insert control on a row.
  Result commitInsert(const std::shared_ptr<UITableView>& table, const IndexPath& indexPath);
  Result tapAlertAction(const std::string& title);
  Result toggleSwitch(const std::shared_ptr<UISwitch>& control);
  // The user picks the day `day` ("YYYY-MM-DD") on a date picker. A malformed or
  // impossible day is refused "not a day", changing nothing.
  Result pickDay(const std::shared_ptr<UIDatePicker>& picker, const std::string& day);
  // The user chooses a file through `control`: `name` as the browser reports it, `bytes`
  // its whole content. A file over the control's maximumBytes() is not handed over: the
  // control tells its screen it is too large, and the action is refused "too large".
  Result chooseFile(const std::shared_ptr<UIFileInput>& control, const std::string& name,
                    const std::vector<uint8_t>& bytes);
  // The user chose a file of `size` bytes that is over the control's limit, known from its
  // declared size before any byte was read: the control tells its screen, and the action
  // is refused "too large". A size within the limit is refused "not too large", changing
  // nothing.
  Result chooseTooLargeFile(const std::shared_ptr<UIFileInput>& control, const std::string& name, size_t size);
  // Types `text` into the visible search bar (replacing its text), one keystroke each.
  Result search(const std::string& text);
  Result searchButton();
  Result cancelSearch();
  Result scroll(const std::shared_ptr<UITableView>& table, double offsetY);

  // The page reports the device's pointer (see UIApplication::pointerKind); screens loaded
  // from now on see it (a camera is offered only on touch-first devices).
  void setPointerKind(UIPointerKind kind);

  // Runs the main queue, serial queues and due timers until idle, then lays out.
  void runUntilIdle();

  // --- What the user sees ------------------------------------------------------------------
  // The innermost screen on top: through presentations, navigation tops, transition roots.
  std::shared_ptr<UIViewController> topViewController();
  // The alert on top, or nullptr.
  std::shared_ptr<UIAlertController> alert();
  std::shared_ptr<UITextInput> firstResponder() const;
  const std::vector<std::string>& openedURLs() const;
  std::vector<std::shared_ptr<UIView>> visibleViews();
  // The first visible view of type T satisfying `match`, or nullptr.
  template <class T>
  std::shared_ptr<T> find(const std::function<bool(T&)>& match = {}) {
    for (auto& v : visibleViews()) {
      if (auto t = std::dynamic_pointer_cast<T>(v); t && (!match || match(*t))) return t;
    }
    return nullptr;
  }
  // The visible button titled `title`, label showing `text`, or table (first).
  std::shared_ptr<UIButton> buttonTitled(const std::string& title);
  std::shared_ptr<UILabel> labelWithText(const std::string& text);
  std::shared_ptr<UITableView> table();

  // Lays the window and every drawn presented screen out (cells of rows in view, bars).
  void layout();

 private:
  Result check(UIView& view);
  Result finish(Result result);

  std::shared_ptr<UIWindow> window_;
};

// Finds the controller of type T among `root`'s presented chain, containers and children
// (depth first), or nullptr.
template <class T>
std::shared_ptr<T> findController(const std::shared_ptr<UIViewController>& root) {
  if (!root) return nullptr;
  if (auto t = std::dynamic_pointer_cast<T>(root)) return t;
  for (auto& child : root->childViewControllers()) {
    if (auto t = findController<T>(child)) return t;
  }
  if (root->parentViewController() == nullptr) {
    if (auto presented = root->presentedViewController()) return findController<T>(presented);
  }
  return nullptr;
}

}  // namespace uikit
