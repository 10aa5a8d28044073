#pragma once

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/uikit/UIViewController.h"

namespace tallify {

// The save of a screen that stores its own change at once (the group list and editor, the
// members list).
//
// While an editor's session is open on `context` (the trip editor or the expense editor
// is somewhere below; see isEditingSessionOpen), nothing is saved: the change has joined
// the session, whose Save stores it and whose Cancel undoes it. Saving here would also
// write the session's unfinished objects.
//
// Otherwise the context is saved when it needs it (ManagedObjectContext::needsSave). A
// failed save shows the save-failure alert from `presenter` and leaves every change in the
// context for the next save that succeeds. Answers false only when a save failed.
[[nodiscard]] bool saveDirectChange(coredata::ManagedObjectContext& context, uikit::UIViewController& presenter);

}  // namespace tallify
