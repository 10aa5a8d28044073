#pragma once

#include <vector>

namespace tallify {

class TripMember;

// Hears the trip members chosen in a trip-member checklist.
class SelectTripMembersViewControllerDelegate {
 public:
  virtual ~SelectTripMembersViewControllerDelegate() = default;
  virtual void didSelectTripMembers(const std::vector<TripMember*>& tripMembers) = 0;
};

}  // namespace tallify
