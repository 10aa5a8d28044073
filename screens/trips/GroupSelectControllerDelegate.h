#pragma once

namespace tallify {

class Group;
class GroupSelectController;

// Told by the group picker which group was picked (nullptr: none). The picker does not
// close itself: the delegate pops it. Held weakly by the picker.
class GroupSelectControllerDelegate {
 public:
  virtual ~GroupSelectControllerDelegate() = default;
  virtual void didSelectGroup(GroupSelectController& picker, Group* group) = 0;
};

}  // namespace tallify
