#pragma once

#include <functional>

#include "platform/base/Error.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace tallify {

// A change that a screen stores on its own, at once (the group list and editor, the members
// list and the member editor, the expense list's delete, ...), made and saved as one.
//
// While an editor's session is open on `context` (the trip editor or the expense editor
// is somewhere below; see isEditingSessionOpen), `change` is made and nothing is saved:
// the change has joined the session, whose Save stores it and whose Cancel undoes it.
// Saving here would also write the session's unfinished objects. True.
//
// Otherwise `change` runs inside an undo group of its own and the context is saved when it
// needs it (ManagedObjectContext::needsSave). True when that save succeeded or there was
// nothing to save. When it fails, the change is taken back at once (its group undone, the
// context's observers told), so the context, and what a list shows of it, is again what
// the store holds, and no later save stores any of it: false, with the store's error in
// *error (when given). A context without an undo manager cannot take it back: the change
// then stays for the next save. Changes made before, outside the group, are not touched.
[[nodiscard]] bool makeDirectChange(coredata::ManagedObjectContext& context, const std::function<void()>& change,
                                    foundation::Error* error);

}  // namespace tallify
