#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

class UISearchBar;
class UISearchController;

// Told about the user's work in a search bar. Held weakly.
class UISearchBarDelegate {
 public:
  virtual ~UISearchBarDelegate() = default;
  virtual void textDidChange(UISearchBar& searchBar, const std::string& searchText) { (void)searchBar, (void)searchText; }
  virtual void searchButtonClicked(UISearchBar& searchBar) { (void)searchBar; }
  virtual void cancelButtonClicked(UISearchBar& searchBar) { (void)searchBar; }
  virtual void textDidBeginEditing(UISearchBar& searchBar) { (void)searchBar; }
  virtual void textDidEndEditing(UISearchBar& searchBar) { (void)searchBar; }
};

// Asked to refresh the results whenever the search text or activity changes. Held weakly.
class UISearchResultsUpdating {
 public:
  virtual ~UISearchResultsUpdating() = default;
  virtual void updateSearchResultsForSearchController(UISearchController& searchController) = 0;
};

// A search field with a cancel button. The user types into searchTextField() (one edit
// per keystroke, as any text field); each change tells the delegate textDidChange and the
// search controller's updater; Return is the search button; cancel empties the text and
// ends the search. Must be made with make<UISearchBar>() (it wires its field in prepare).
class UISearchBar : public UIView {
 public:
  UISearchBar();
  const char* className() const override { return "UISearchBar"; }
  void prepare() override;

  const std::string& text() const { return field_->text(); }
  // Sets the text without telling anyone.
  void setText(std::string text) { field_->setText(std::move(text)); }
  std::string placeholder() const { return field_->placeholder; }
  void setPlaceholder(std::string placeholder) { field_->placeholder = std::move(placeholder); }
  std::weak_ptr<UISearchBarDelegate> delegate;
  bool showsCancelButton = false;

  const std::shared_ptr<UITextField>& searchTextField() const { return field_; }
  // The cancel button (shown while the search is active or showsCancelButton is set).
  const std::shared_ptr<UIButton>& cancelButton() const { return cancelButton_; }
  bool becomeFirstResponder() { return field_->becomeFirstResponder(); }
  bool resignFirstResponder() { return field_->resignFirstResponder(); }

  // What the cancel button does.
  void userCancel();

  bool needsLayout() const override { return true; }
  void layoutSubviews() override;

 private:
  friend class UISearchController;
  void textChanged();
  void beganEditing();
  UISearchController* controller_ = nullptr;
  std::shared_ptr<UITextField> field_;
  std::shared_ptr<UIButton> cancelButton_;
};

// A search bar and the state of a search (the platform's UISearchController). Shown as a
// navigation item's searchController. The search becomes active when the user starts
// editing its field and inactive on cancel; the updater hears of every change.
class UISearchController : public UIViewController {
  UIKIT_CONTROLLER_CLASS(UISearchController, UIViewController)

 public:
  explicit UISearchController(std::shared_ptr<UIViewController> searchResultsController = nullptr);
  ~UISearchController() override;

  const std::shared_ptr<UISearchBar>& searchBar() const { return searchBar_; }
  std::weak_ptr<UISearchResultsUpdating> searchResultsUpdater;
  bool obscuresBackgroundDuringPresentation = true;
  bool hidesNavigationBarDuringPresentation = true;
  const std::shared_ptr<UIViewController>& searchResultsController() const { return resultsController_; }

  bool isActive() const { return active_; }
  // Changes the activity and tells the updater.
  void setActive(bool active);

 private:
  friend class UISearchBar;
  void update();
  std::shared_ptr<UISearchBar> searchBar_;
  std::shared_ptr<UIViewController> resultsController_;
  bool active_ = false;
};

}  // namespace uikit
