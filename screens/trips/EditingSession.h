#pragma once

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include <cstdint>
#include <string>

#include "platform/base/Error.h"

namespace tallify {

// An editor's session of changes on a context (the trip editor, the expense editor): an
// undo group opened when the editor loads and closed only when its changes are stored or
// thrown away. While it is open, Cancel can still take back everything since it opened
// and Save can try again. With a null context there is no group to open or close.
//
// Each open session is noted in the installed AppServices' editingSessions(), so that the
// screens that save at once can tell whether an editor is open below them
// (isEditingSessionOpen) and the program's end can cancel what no editor accepted
// (cancelOpenEditingSessions). Without installed services a session is not noted, and
// nothing is saved either.

// Opens the session's group. `lostNoticeKey`: the string-table key of the sentence that
// tells the user the program ended with this editor open, so its work was not saved (see
// EditingSessions::opened).
void openEditingSession(coredata::ManagedObjectContext* context, std::string lostNoticeKey = {});

// Saves through the app's save that returns its error; only when that succeeds is the
// session's group closed. True when saved; false with the store's error in *error (when
// given) when the save failed (the session stays open).
[[nodiscard]] bool saveEditingSession(coredata::ManagedObjectContext* context, foundation::Error* error);

// Closes the session's group and takes back everything done inside it, reporting that to
// the context's observers at once. A group that is no longer open (something else closed
// and took it back) is not undone again.
void cancelEditingSession(coredata::ManagedObjectContext* context);

// Deletes `object` inside a group of its own within the session's and saves. True on
// success (or with nothing to delete), and the session is closed; on failure false, just
// the deletion is taken back at once, the session stays open, and the store's error is in
// *error (when given).
[[nodiscard]] bool deleteInEditingSession(coredata::ManagedObjectContext* context, coredata::ManagedObject* object,
                                          foundation::Error* error);

// Whether an editor's session is open on `context`: opened and not yet saved, cancelled
// or ended by its delete.
[[nodiscard]] bool isEditingSessionOpen(const coredata::ManagedObjectContext& context);

// Forgets every session on `context` whose group is no longer open: something took it back
// with what its editor did, as a failed action does, and closed the editor without its
// Cancel. Nothing is undone.
void forgetEditingSessionsTakenBack(const coredata::ManagedObjectContext& context);

// Ends every session still open on `context` by its Cancel, innermost first, so that
// nothing an editor has not accepted is stored by a later save. Answers how many there
// were.
int cancelOpenEditingSessions(coredata::ManagedObjectContext& context);

// The sentence that tells a user that an end of the program now would take back an editor's
// work: the innermost open session's notice (the general one when it names none); "" when
// no editor's session is open.
std::string lostEditingWorkNotice();

// Forgets the undo history of `context` once nothing can take any of it back: no editor's
// session is open, no undo group is open (neither an event's bracket nor a group that a
// save is tried in), and the store holds every change (nothing to save). An editor's Cancel,
// a failed save's own group and a failed event undo only inside groups still open, so the
// history below them then serves no one, while it holds the old values of everything
// changed or deleted since the program started.
void forgetUnreachableUndoHistory(coredata::ManagedObjectContext& context);

// How many editors' sessions have had their work taken back (cancelEditingSession) since
// the program started: a page that showed an editor learns from it going up that the
// editor was cancelled, not saved. 0 without installed services.
uint64_t editingWorkTakenBack();

}  // namespace tallify
