#pragma once

#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "platform/web/EventScope.h"

namespace tallify {

// The running program's bracket of the page's events: `inner`'s (the undo bracket), and
// after each event that leaves the view context with changes while no editor is open (a
// payment booked whose alert is still shown), a save of them before the page gets its
// answer. A program ended by force (dispatch/StopWatchdog.h) so loses nothing a page was
// answered for; an editor's work waits for its own Save or Cancel. A save that fails keeps
// the changes for the next one, as the screens' own saves do; it is not told here: the
// screen's next save shows its error, and the last save lists what is lost. What a forced
// end would lose then is told to the stop watchdog, as keepUnsavedWorkNoted tells it.
// After each event that leaves no editor open, the undo history that nothing can take
// back any more is let go once the store holds everything (forgetUnreachableUndoHistory),
// so the program's memory does not grow with the changes saved.
std::shared_ptr<web::EventScope> savingAnsweredChanges(std::shared_ptr<web::EventScope> inner,
                                                       std::weak_ptr<AppDelegate> delegate);

// What an end now would lose, as the lines of an end that did not finish say it: "nothing
// is lost", or the store's changes not saved yet and the settings not written yet ("not
// saved: changed: 1 Trip; the default currency (AFN)"). Main thread.
std::string whatWouldBeLost(AppDelegate* delegate);

// Tells the stop watchdog, each time the main run loop has run blocks and waits again,
// what a forced end would lose: "nothing is lost", or the store's changes not saved yet and
// the settings not written yet ("not saved: changed: 1 Trip; the default currency (AFN)").
void keepUnsavedWorkNoted(std::weak_ptr<AppDelegate> delegate);

}  // namespace tallify
