/*
 * Creates Group rows in a context, and reads and changes a group's two to-many relationships
 * through their slot numbers. The members set holds the people who belong to the group. The trip
 * members set holds the group's places in individual trips.
 */
#include "model/Group.h"

#include "model/Member.h"
#include "model/TripMember.h"
#include "model/TallifyModel.h"

namespace tallify {

std::shared_ptr<Group> Group::initWithContext(coredata::ManagedObjectContext* context) {
  return TallifyModel::insert<Group>(context, "Group");
}

coredata::FetchRequest Group::fetchRequest() { return coredata::FetchRequest("Group"); }

// Each accessor only forwards to the base class with its slot, so the enum values must match the
// model's order.
coredata::ToManySet<Member> Group::members() const { return toMany<Member>(kMembers); }
void Group::addMembersObject(Member* value) { addToMany(kMembers, value); }
void Group::removeMembersObject(Member* value) { removeFromToMany(kMembers, value); }
coredata::ToManySet<TripMember> Group::tripMembers() const { return toMany<TripMember>(kTripMembers); }
void Group::addTripMembersObject(TripMember* value) { addToMany(kTripMembers, value); }
void Group::removeTripMembersObject(TripMember* value) { removeFromToMany(kTripMembers, value); }

}  // namespace tallify
