#pragma once

namespace tallify {

class Member;
class MemberDetailsController;

// Told by the member editor how it ended. The editor never closes itself: the delegate
// dismisses it. Held weakly by the editor.
class MemberDetailsControllerDelegate {
 public:
  virtual ~MemberDetailsControllerDelegate() = default;
  // Done with valid fields: `member` is written (and new when `isNew`).
  virtual void memberDetailsControllerDidSave(MemberDetailsController& editor, Member* member, bool isNew) = 0;
  // Cancel: nothing was written; a member the editor made is deleted.
  virtual void memberDetailsControllerDidFinish(MemberDetailsController& editor) = 0;
};

}  // namespace tallify
