/*
 * Drives the UI as a user would. Each action lays out the window and every presented level. It
 * then checks through reachability() that the target can be reached and makes the control's
 * user-level call. Finally it ends the event through UIApplication and lays out again. Results are
 * ok or refused with a short reason. A refusal found before acting returns at once without
 * finishEvent. Queries such as topViewController, alert and the find-based lookups read the same
 * visible levels.
 */
#include "platform/uikit/Driver.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISearchController.h"
#include "platform/uikit/VisibleTree.h"

namespace uikit {

Driver::Driver(std::shared_ptr<UIWindow> window) : window_(std::move(window)) {
  // Only a window that is not already both visible and key is made so; layout() runs before the
  // first check so frames are current.
  if (!window_->isVisible() || !window_->isKeyWindow()) window_->makeKeyAndVisible();
  layout();
}

// Builds its own window around `root` and shows it.
Driver::Driver(std::shared_ptr<UIViewController> root) : window_(make<UIWindow>()) {
  window_->setRootViewController(std::move(root));
  window_->makeKeyAndVisible();
  layout();
}

void Driver::layout() {
  window_->layoutIfNeeded();
  // Presented screens hang from their presenters, not from the window's view tree: each
  // drawn level is laid out too, so their bars and tables show what they hold.
  for (auto& level : visibleLevels(*window_)) {
    if (auto v = level->viewIfLoaded()) v->layoutIfNeeded();
  }
}

// Lays out before asking reachability() so the answer uses current frames; describe() turns the
// reason into the refusal's text.
Driver::Result Driver::check(UIView& view) {
  layout();
  auto r = reachability(view, *window_);
  if (r == Reachability::Reachable) return Result::ok();
  return Result::refused(describe(r));
}

// Ends the event, then lays out so the next query sees what the action changed.
Driver::Result Driver::finish(Result result) {
  UIApplication::shared()->finishEvent();
  layout();
  return result;
}

// A cell is tapped by selecting its row. Its table must be its direct superview and must know its
// index path, or the tap is refused as "not visible". Any other view must be a UIControl.
Driver::Result Driver::tap(const std::shared_ptr<UIView>& view) {
  if (!view) return Result::refused("no such view");
  if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(view)) {
    auto table = std::dynamic_pointer_cast<UITableView>(cell->superview() ? cell->superview()->shared_from_this() : nullptr);
    if (!table) return Result::refused("not visible");
    auto path = table->indexPathForCell(*cell);
    if (!path) return Result::refused("not visible");
    return selectRow(table, *path);
  }
  auto control = std::dynamic_pointer_cast<UIControl>(view);
  if (!control) return Result::refused("not a control");
  if (auto r = check(*control); !r) return r;
  control->userTap();
  return finish(Result::ok());
}

Driver::Result Driver::tap(const std::shared_ptr<UIBarButtonItem>& item) {
  if (!item) return Result::refused("no such item");
  // Lays out before fetching the item's view; a null view is refused by tap() as "no such view".
  layout();
  return tap(item->buttonView());
}

Driver::Result Driver::back() {
  layout();
  // The bar of the innermost visible navigation controller: the last one drawn.
  std::shared_ptr<UINavigationBar> last;
  for (auto& v : uikit::visibleViews(*window_)) {
    if (auto bar = std::dynamic_pointer_cast<UINavigationBar>(v)) last = bar;
  }
  if (!last) return Result::refused("no navigation bar");
  auto button = last->visibleBackButton();
  if (!button) return Result::refused("no back button");
  // The back button goes through the control path, with its own reachability check.
  return tap(button);
}

Driver::Result Driver::focus(const std::shared_ptr<UITextInput>& field) {
  if (!field) return Result::refused("no such field");
  if (auto r = check(*field); !r) return r;
  // The tap reached the field; a screen that declines to start editing answers it so.
  (void)field->becomeFirstResponder();
  return finish(Result::ok());
}

// When the control declines the edit, the refusal still goes through finish(), since the event was
// delivered.
Driver::Result Driver::replace(const std::shared_ptr<UITextInput>& field, TextRange range, const std::string& replacement) {
  if (!field) return Result::refused("no such field");
  if (auto r = check(*field); !r) return r;
  if (!field->userReplaceCharacters(range, replacement)) return finish(Result::refused("edit refused"));
  return finish(Result::ok());
}

Driver::Result Driver::select(const std::shared_ptr<UITextInput>& field, TextRange range) {
  if (!field) return Result::refused("no such field");
  if (auto r = check(*field); !r) return r;
  if (!field->userSelect(range)) return finish(Result::refused("selection refused"));
  return finish(Result::ok());
}

Driver::Result Driver::type(const std::shared_ptr<UITextInput>& field, const std::string& text) {
  if (!field) return Result::refused("no such field");
  if (auto r = check(*field); !r) return r;
  if (!field->userType(text)) return finish(Result::refused("edit refused"));
  return finish(Result::ok());
}

Driver::Result Driver::deleteBackward(const std::shared_ptr<UITextInput>& field) {
  if (!field) return Result::refused("no such field");
  if (auto r = check(*field); !r) return r;
  if (!field->userDeleteBackward()) return finish(Result::refused("edit refused"));
  return finish(Result::ok());
}

Driver::Result Driver::clear(const std::shared_ptr<UITextField>& field) {
  if (!field) return Result::refused("no such field");
  if (auto r = check(*field); !r) return r;
  if (!field->userClear()) return finish(Result::refused("no clear button"));
  return finish(Result::ok());
}

Driver::Result Driver::returnKey(const std::shared_ptr<UITextField>& field) {
  if (!field) return Result::refused("no such field");
  if (auto r = check(*field); !r) return r;
  // The key is pressed either way; a field whose delegate refuses it just sends no action.
  (void)field->userReturn();
  return finish(Result::ok());
}

// Succeeds even with no first responder; the event is still finished.
Driver::Result Driver::endEditing() {
  // Delivered either way; a screen that keeps the editing open answers it so.
  if (auto field = firstResponder()) (void)field->resignFirstResponder();
  return finish(Result::ok());
}

// Checks run in order: the table is reachable, a cell exists for the path, that cell is reachable,
// and selection is allowed. willSelectRowAtIndexPath may redirect the selection or cancel it;
// nullopt finishes as ok with nothing selected. Example: row (0,2) selected, (0,5) tapped, and the
// delegate keeps (0,5). Then (0,2) is deselected and didDeselect is sent, (0,5) is selected, and
// didSelect follows.
Driver::Result Driver::selectRow(const std::shared_ptr<UITableView>& table, const IndexPath& indexPath) {
  if (!table) return Result::refused("no such table");
  if (auto r = check(*table); !r) return r;
  auto cell = table->cellForRowAtIndexPath(indexPath);
  if (!cell) return Result::refused("row not in view");
  if (auto r = check(*cell); !r) return r;
  if (!table->allowsSelection || (table->isEditing() && !table->allowsSelectionDuringEditing)) {
    return Result::refused("selection not allowed");
  }
  // An extra reference keeps the table alive through the delegate and segue calls below.
  auto keep = table;
  auto delegate = table->delegate.lock();
  std::optional<IndexPath> target = indexPath;
  if (delegate) target = delegate->willSelectRowAtIndexPath(*table, indexPath);
  if (!target) return finish(Result::ok());
  // Reselecting the row already selected sends no deselect.
  if (auto previous = table->indexPathForSelectedRow(); previous && *previous != *target) {
    table->deselectRowAtIndexPath(*previous, false);
    if (delegate) delegate->didDeselectRowAtIndexPath(*table, *previous);
  }
  table->selectRowAtIndexPath(*target, false, UITableViewScrollPosition::None);
  // A row wired to a segue performs it before the delegate hears of the selection, as on
  // the platform.
  auto selectedCell = table->cellForRowAtIndexPath(*target);
  if (selectedCell && !selectedCell->triggeredSegue.empty()) {
    if (UIViewController* screen = table->nearestViewController()) {
      // nearestViewController gives a raw pointer; taking shared ownership keeps the screen alive
      // while its segue runs.
      auto source = screen->shared_from_this();
      source->performTriggeredSegue(selectedCell->triggeredSegue, std::any(selectedCell));
    }
  }
  if (delegate) delegate->didSelectRowAtIndexPath(*table, *target);
  return finish(Result::ok());
}

// Shared by swipeDelete and commitInsert; it does not finish the event, its callers do. The cell
// must exist and be reachable, and the data source must allow editing the row. The row's editing
// style must equal `style`, with Delete assumed when there is no delegate. Example: swipeDelete on
// a row whose delegate answers Insert is refused.
static Driver::Result commitEditing(Driver& driver, const std::shared_ptr<UITableView>& table, const IndexPath& path,
                                    UITableViewCellEditingStyle style,
                                    const std::function<Driver::Result(UIView&)>& check) {
  (void)driver;
  if (!table) return Driver::Result::refused("no such table");
  auto cell = table->cellForRowAtIndexPath(path);
  if (!cell) return Driver::Result::refused("row not in view");
  if (auto r = check(*cell); !r) return r;
  auto source = table->dataSource.lock();
  if (!source || !source->canEditRowAtIndexPath(*table, path)) return Driver::Result::refused("row cannot be edited");
  auto delegate = table->delegate.lock();
  auto rowStyle = delegate ? delegate->editingStyleForRowAtIndexPath(*table, path) : UITableViewCellEditingStyle::Delete;
  if (rowStyle != style) return Driver::Result::refused("row has no such editing action");
  source->commitEditingStyle(*table, style, path);
  return Driver::Result::ok();
}

// Unlike commitInsert, the table need not be in editing mode. Refusals come back unfinished; only
// a commit is finished.
Driver::Result Driver::swipeDelete(const std::shared_ptr<UITableView>& table, const IndexPath& indexPath) {
  layout();
  auto r = commitEditing(*this, table, indexPath, UITableViewCellEditingStyle::Delete,
                         [this](UIView& v) { return check(v); });
  if (!r) return r;
  return finish(r);
}

Driver::Result Driver::commitInsert(const std::shared_ptr<UITableView>& table, const IndexPath& indexPath) {
  layout();
  // A null table passes this test and is refused by commitEditing as "no such table".
  if (table && !table->isEditing()) return Result::refused("table not editing");
  auto r = commitEditing(*this, table, indexPath, UITableViewCellEditingStyle::Insert,
                         [this](UIView& v) { return check(v); });
  if (!r) return r;
  return finish(r);
}

// Taps the alert's button for the action through the control path, with its reachability check.
Driver::Result Driver::tapAlertAction(const std::string& title) {
  auto shown = alert();
  if (!shown) return Result::refused("no alert");
  auto action = shown->actionTitled(title);
  if (!action) return Result::refused("no action titled " + title);
  return tap(shown->buttonForAction(*action));
}

Driver::Result Driver::toggleSwitch(const std::shared_ptr<UISwitch>& control) {
  if (!control) return Result::refused("no such switch");
  if (auto r = check(*control); !r) return r;
  control->userToggle();
  return finish(Result::ok());
}

Driver::Result Driver::pickDay(const std::shared_ptr<UIDatePicker>& picker, const std::string& day) {
  if (!picker) return Result::refused("no such date picker");
  if (auto r = check(*picker); !r) return r;
  // This refusal returns without finishEvent.
  if (!picker->pickDay(day)) return Result::refused("not a day");
  return finish(Result::ok());
}

Driver::Result Driver::chooseFile(const std::shared_ptr<UIFileInput>& control, const std::string& name,
                                  const std::vector<uint8_t>& bytes) {
  if (!control) return Result::refused("no such file input");
  // The size test runs before reachability. Example: with maximumBytes 1000, 1000 bytes are chosen
  // and 1001 go to chooseTooLargeFile.
  if (bytes.size() > control->maximumBytes()) return chooseTooLargeFile(control, name, bytes.size());
  if (auto r = check(*control); !r) return r;
  control->userChoseFile(name, bytes);
  return finish(Result::ok());
}

Driver::Result Driver::chooseTooLargeFile(const std::shared_ptr<UIFileInput>& control, const std::string& name,
                                          size_t size) {
  if (!control) return Result::refused("no such file input");
  // Refuses a size within the limit, so this path only ever reports an oversize choice.
  if (size <= control->maximumBytes()) return Result::refused("not too large");
  if (auto r = check(*control); !r) return r;
  control->userChoseTooLargeFile(name);
  // The control is told of the choice and the event finished, yet the result is a refusal.
  return finish(Result::refused("too large"));
}

// Uses the first search bar find() returns. It focuses the field unless already focused, then
// replaces the whole current text (its length as utf16Length counts it) with "", then types. Each
// refusal after the check finishes the event.
Driver::Result Driver::search(const std::string& text) {
  auto bar = find<UISearchBar>();
  if (!bar) return Result::refused("no search bar");
  auto field = bar->searchTextField();
  if (auto r = check(*field); !r) return r;
  if (!field->isFirstResponder() && !field->becomeFirstResponder()) return finish(Result::refused("cannot edit"));
  const size_t length = utf16Length(field->text());
  if (length > 0 && !field->userReplaceCharacters(TextRange{0, length}, "")) {
    return finish(Result::refused("edit refused"));
  }
  if (!field->userType(text)) return finish(Result::refused("edit refused"));
  return finish(Result::ok());
}

Driver::Result Driver::searchButton() {
  auto bar = find<UISearchBar>();
  if (!bar) return Result::refused("no search bar");
  // The search button is the search field's return key.
  return returnKey(bar->searchTextField());
}

Driver::Result Driver::cancelSearch() {
  auto bar = find<UISearchBar>();
  if (!bar) return Result::refused("no search bar");
  // A missing cancel button is refused by tap() as "no such view".
  return tap(bar->cancelButton());
}

Driver::Result Driver::scroll(const std::shared_ptr<UITableView>& table, double offsetY) {
  if (!table) return Result::refused("no such table");
  if (auto r = check(*table); !r) return r;
  // Sets the offset directly; finish() then lays out so rows scrolled into view exist for later
  // queries.
  table->setContentOffsetY(offsetY);
  return finish(Result::ok());
}

void Driver::setPointerKind(UIPointerKind kind) { UIApplication::shared()->setPointerKind(kind); }

void Driver::runUntilIdle() {
  dispatch::runUntilIdle();
  // Lays out after the queued work so views reflect what it changed.
  layout();
}

// Starts from the last visible level and descends: through a navigation controller's top child,
// and through other containers to the last child whose view is attached, drawn and on screen. It
// stops at the first controller with no such child; a navigation controller with no top is
// returned itself.
std::shared_ptr<UIViewController> Driver::topViewController() {
  auto levels = visibleLevels(*window_);
  if (levels.empty()) return nullptr;
  auto c = levels.back();
  for (;;) {
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(c)) {
      if (auto top = nav->topViewController()) {
        c = top;
        continue;
      }
      return c;
    }
    // Other containers: follow the child whose view is drawn.
    std::shared_ptr<UIViewController> next;
    for (auto& child : c->childViewControllers()) {
      auto v = child->viewIfLoaded();
      if (v && v->superview() && isDrawn(*v) && child->isOnScreen()) next = child;
    }
    if (!next) return c;
    c = next;
  }
}

std::shared_ptr<UIAlertController> Driver::alert() {
  auto levels = visibleLevels(*window_);
  if (levels.empty()) return nullptr;
  // Only an alert at the last visible level is returned; any other controller there gives null.
  return std::dynamic_pointer_cast<UIAlertController>(levels.back());
}

std::shared_ptr<UITextInput> Driver::firstResponder() const { return UIApplication::shared()->firstResponder(); }

const std::vector<std::string>& Driver::openedURLs() const { return UIApplication::shared()->openedURLs(); }

std::vector<std::shared_ptr<UIView>> Driver::visibleViews() {
  // Lays out first, so the list matches the current frames.
  layout();
  return uikit::visibleViews(*window_);
}

std::shared_ptr<UIButton> Driver::buttonTitled(const std::string& title) {
  return find<UIButton>([&](UIButton& b) { return b.currentTitle() == title; });
}

std::shared_ptr<UILabel> Driver::labelWithText(const std::string& text) {
  return find<UILabel>([&](UILabel& l) { return l.text == text; });
}

std::shared_ptr<UITableView> Driver::table() { return find<UITableView>(); }

}  // namespace uikit
