#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/uikit/Driver.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"

namespace web {

// What the page asks for beyond a tap on a view: going back (the Esc key and the
// browser's Back) and the row heights it measured. Main thread only.

enum class BackGesture {
  Escape,   // the Esc key: the screen's own Back or Cancel
  History,  // the browser's (or the phone's) Back: as Esc, else the modal screen's Done
};

// Goes back from the screen on top, as the user would with that screen's own buttons:
//  - an alert: its cancel-style action, else its only action (an alert that merely
//    informs, with OK alone: leaving it is acknowledging it); an alert with several
//    actions and none of cancel style is refused (leaving it would choose for the user);
//  - an open floating menu (the add menu): its button, which closes it; the screen stays;
//  - a pushed screen: the navigation bar's back button; a screen that refuses to be left
//    (a ValidationDelegate answering false: it marks what it cannot take) keeps the user
//    there, refused with kInputRefusedRefusal;
//  - a presented screen: its Cancel button; for History, else its Done button. A screen
//    modal in presentation (it holds changes its Cancel would throw away, see
//    UIViewController::isModalInPresentation) is not left so: refused with
//    kHoldsChangesRefusal, changing nothing; its own Cancel and Save decide.
// Cancel is a bar button item of system item Cancel (or its title) or a kit button with
// the close icon; Done likewise with Done or the check icon. Refused, changing nothing,
// when the screen has none of these (kNoWayBackRefusal), or when nothing is behind it.
[[nodiscard]] uikit::Driver::Result goBack(uikit::Driver& driver, BackGesture gesture);

// Taps `view` as the user would. When it is the back button of the innermost navigation bar
// and the screen stays (its check refused a field, as goBack finds), the tap is refused
// with kInputRefusedRefusal, so that the page says why instead of nothing.
[[nodiscard]] uikit::Driver::Result tapView(uikit::Driver& driver, const std::shared_ptr<uikit::UIView>& view);

// The refusal of goBack on a screen that holds changes not saved.
inline constexpr const char* kHoldsChangesRefusal = "the screen holds unsaved changes";
// The refusal of goBack on a pushed screen whose input its check refused.
inline constexpr const char* kInputRefusedRefusal = "the screen refused its input";
// The sentence for a Back refused with kHoldsChangesRefusal: that the changes are not saved
// yet, and which of the screen's bar buttons discards them and which keeps them, by the
// words they show ("Cancel discards them, Done keeps them").
std::string keepsChangesNotice(uikit::Driver& driver);
// The refusal of goBack on a presented screen that only its own other buttons close (the
// trip's members, closed by their kit button Done).
inline constexpr const char* kNoWayBackRefusal = "the screen has no way back";

// How many steps the user can go back from what the window shows: the screens presented
// over the root controller, plus those pushed on each of their navigation controllers
// beyond its root.
int backDepth(uikit::UIWindow& window);

// Scrolls `table` the least that brings the row `value` ([section, row], or "first" or
// "last": the table's first or last row, or {"key": identity, "by": +1, -1 or 0}: the row
// after, before or of the row of that identity, that row itself where there is none that
// way, shown together with it where both fit) wholly into view (its top, when it is taller
// than the view), so that its cell is drawn: the page moves the keyboard's focus past the
// rows it was sent, or on from a row it no longer draws. Refused "no such row", changing
// nothing, when `value` is not of that form or names no row of the table.
[[nodiscard]] uikit::Driver::Result revealRow(uikit::Driver& driver, const std::shared_ptr<uikit::UITableView>& table,
                                              const nlohmann::json& value);

// The rows next to those in view ([first, last] of indexPathsForVisibleRows): the one
// before the first and the one after the last, in the table's order (sections without rows
// skipped); nothing where there is none, or no row is in view.
struct RowsBeyondView {
  std::optional<uikit::IndexPath> before, after;
};
RowsBeyondView rowsBeyondView(const uikit::UITableView& table, const std::vector<uikit::IndexPath>& inView);

// Takes what the page measured of `table`: `value` is {"rows": [[section, row, height],
// ...] (at most 1000; rows whose cells size themselves), "viewport": the height the page
// shows the table at}, both optional. False, changing nothing, when it is not of that form.
[[nodiscard]] bool takeMeasuredRowHeights(uikit::UITableView& table, const nlohmann::json& value);

}  // namespace web
