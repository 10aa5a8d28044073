#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"

namespace tallify {

// The editors' sessions open now (see EditingSession.h, whose operations alone keep this
// list): for each, the context it works on and the undo grouping level its group has
// while it is open. The application's services hold the one list, so that "is an editor
// open?" is answered by the editors themselves and not guessed from the undo manager,
// whose groups also bracket every event of the renderer.
//
// A context that has gone takes its sessions with it. Main thread only.
class EditingSessions {
 public:
  // A session opened on `context`; its group has grouping level `level`. `lostNoticeKey`:
  // the string-table key of what the user is told when the program ends with the session
  // open, which takes back its work ("" for a general sentence).
  void opened(coredata::ManagedObjectContext& context, int level, std::string lostNoticeKey = {});
  // Forgets the innermost session open on `context` and answers its level; nothing when
  // none is open there.
  std::optional<int> closed(const coredata::ManagedObjectContext& context);
  // Forgets the sessions open on `context` whose group had a level above `level`.
  void forgetAbove(const coredata::ManagedObjectContext& context, int level);
  // Whether a session is open on `context`.
  bool isOpen(const coredata::ManagedObjectContext& context) const;
  // The lost-work notice key of the innermost session open on any context; nothing when
  // none is open.
  std::optional<std::string> innermostLostNotice() const;
  // A session's work was taken back (its Cancel, or the program's end); takenBack() counts
  // them, from 0 at start.
  void noteTakenBack() { ++takenBack_; }
  uint64_t takenBack() const { return takenBack_; }

 private:
  struct Open {
    std::weak_ptr<coredata::ManagedObjectContext> context;
    int level = 0;
    std::string lostNoticeKey;
  };
  bool isOn(const Open& session, const coredata::ManagedObjectContext& context) const;

  std::vector<Open> open_;
  uint64_t takenBack_ = 0;
};

}  // namespace tallify
