#pragma once

#include <memory>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"
#include "screens/trips/SelectMembersViewControllerDelegate.h"

namespace tallify {

class Expense;
class Member;
class Trip;

// What the add-member menu needs of the list it wraps (the trip members, and later the
// payers and participants of an expense): the trip, the expense, the context its changes
// go to, its change tracking, and the trip's members.
class SelectTripMembersProtocol : public SelectMembersViewControllerDelegate {
 public:
  virtual Trip* selectTrip() const = 0;
  virtual Expense* selectExpense() const = 0;
  virtual std::shared_ptr<coredata::ManagedObjectContext> selectManagedObjectContext() const = 0;
  // Through the list's own property (so clearing it waits for the next main-queue turn).
  virtual void setSuspendAutomaticTracking(bool suspend) = 0;
  // The members of the trip (membersOfTrip).
  virtual std::vector<Member*> tripMembers() const = 0;
};

}  // namespace tallify
