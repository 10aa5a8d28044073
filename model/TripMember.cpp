/*
 * Creates, fetches and links TripMember objects; each relationship accessor hands its enum slot to
 * the ManagedObject helpers. The two group-name readers differ only in what they answer when there
 * is no group: an empty string or a localized placeholder.
 */
#include "model/TripMember.h"

#include "model/Group.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TallifyModel.h"
#include "platform/foundation/StringTable.h"

namespace tallify {

std::shared_ptr<TripMember> TripMember::initWithContext(coredata::ManagedObjectContext* context) {
  // Uses the same entity name string as fetchRequest, so inserted objects are the kind that
  // fetchRequest finds.
  return TallifyModel::insert<TripMember>(context, "TripMember");
}

coredata::FetchRequest TripMember::fetchRequest() { return coredata::FetchRequest("TripMember"); }

std::string TripMember::groupNameOrNil() const {
  Group* g = group();
  // A group whose name is unset also gives "", so the result alone does not tell a missing group
  // from an unnamed one.
  return g ? g->name().value_or("") : std::string();
}

std::string TripMember::groupNameAsString() const {
  Group* g = group();
  // The placeholder is used only when there is no group at all; a group with an unset name still
  // gives "".
  return g ? g->name().value_or("") : foundation::localizedString("MEMBERS_GROUP_NONE_TITLE");
}

// Each accessor passes its enum value straight through as the slot, so the order of the enums
// decides which relationship is read or written.
Group* TripMember::group() const { return toOne<Group>(kGroup); }
void TripMember::setGroup(Group* value) { setToOne(kGroup, value); }
Member* TripMember::member() const { return toOne<Member>(kMember); }
void TripMember::setMember(Member* value) { setToOne(kMember, value); }
Trip* TripMember::trip() const { return toOne<Trip>(kTrip); }
void TripMember::setTrip(Trip* value) { setToOne(kTrip, value); }
coredata::ToManySet<Participant> TripMember::tripMemberAsParticipants() const { return toMany<Participant>(kTripMemberAsParticipants); }
void TripMember::addTripMemberAsParticipantsObject(Participant* value) { addToMany(kTripMemberAsParticipants, value); }
void TripMember::removeTripMemberAsParticipantsObject(Participant* value) { removeFromToMany(kTripMemberAsParticipants, value); }
coredata::ToManySet<Payer> TripMember::tripMemberAsPayers() const { return toMany<Payer>(kTripMemberAsPayers); }
void TripMember::addTripMemberAsPayersObject(Payer* value) { addToMany(kTripMemberAsPayers, value); }
void TripMember::removeTripMemberAsPayersObject(Payer* value) { removeFromToMany(kTripMemberAsPayers, value); }

}  // namespace tallify
