#pragma once

#include <vector>

namespace tallify {

class Member;
class SelectMembersViewController;

// Told by the member picker, when it is left, which members are chosen: the trip's members
// as they were plus the ones ticked. Held weakly by the picker.
class SelectMembersViewControllerDelegate {
 public:
  virtual ~SelectMembersViewControllerDelegate() = default;
  virtual void didSelectMembers(SelectMembersViewController& picker, const std::vector<Member*>& selectedMembers,
                                bool isMultiple) = 0;
};

}  // namespace tallify
