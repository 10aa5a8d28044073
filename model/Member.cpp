/*
 * Creates Member rows and reads and changes a member's group and its trip members through their
 * relationship slots. GroupName derives a text for display from the group the member belongs to.
 */
#include "model/Member.h"

#include "model/Group.h"
#include "model/TripMember.h"
#include "model/TallifyModel.h"

namespace tallify {

std::shared_ptr<Member> Member::initWithContext(coredata::ManagedObjectContext* context) {
  return TallifyModel::insert<Member>(context, "Member");
}

coredata::FetchRequest Member::fetchRequest() { return coredata::FetchRequest("Member"); }

std::string Member::GroupName() const {
  Group* g = group();
  // A group without a name gives "", and no group at all gives "None". The two cases therefore
  // read differently, e.g. for a group whose name was never set.
  return g ? g->name().value_or("") : std::string("None");
}

Group* Member::group() const { return toOne<Group>(kGroup); }
void Member::setGroup(Group* value) { setToOne(kGroup, value); }
coredata::ToManySet<TripMember> Member::tripMembers() const { return toMany<TripMember>(kTripMembers); }
void Member::addTripMembersObject(TripMember* value) { addToMany(kTripMembers, value); }
void Member::removeTripMembersObject(TripMember* value) { removeFromToMany(kTripMembers, value); }

}  // namespace tallify
