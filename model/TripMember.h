#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/Predicate.h"
#include "platform/coredata/ToManySet.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class ExpenseTotalsCache;
class Group;
class Member;
class Participant;
class Payer;
class Trip;

// One member inside one trip; every payment and participation points at a trip member.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class TripMember : public coredata::ManagedObject {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kDefaultWeight, kGroupName };
  enum ToOne : size_t { kGroup, kMember, kTrip };
  enum ToMany : size_t { kTripMemberAsParticipants, kTripMemberAsPayers };

  // A new TripMember inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<TripMember> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "TripMember": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The weight given to this trip member in new expenses.
  std::optional<foundation::Decimal> defaultWeight() const { return decimalValue(kDefaultWeight); }
  void setDefaultWeight(std::optional<foundation::Decimal> value) { setValue(kDefaultWeight, coredata::Value(std::move(value))); }
  // The name of the group (kept equal to `group.name` by the store; none without a group).
  std::optional<std::string> groupName() const { return stringValue(kGroupName); }
  // The group's name, or "" without a group. Also readable as the key "groupNameOrNil".
  std::string groupNameOrNil() const;
  // The group's name, or the localized "MEMBERS_GROUP_NONE_TITLE" without a group. Also
  // readable as the key "groupNameAsString".
  std::string groupNameAsString() const;
  // The member's group in this trip, if any.
  Group* group() const;
  void setGroup(Group* value);
  // The person.
  Member* member() const;
  void setMember(Member* value);
  // The trip.
  Trip* trip() const;
  void setTrip(Trip* value);
  // The participations of this trip member (in ascending ObjectID order).
  coredata::ToManySet<Participant> tripMemberAsParticipants() const;
  void addTripMemberAsParticipantsObject(Participant* value);
  void removeTripMemberAsParticipantsObject(Participant* value);
  // The payments of this trip member (in ascending ObjectID order).
  coredata::ToManySet<Payer> tripMemberAsPayers() const;
  void addTripMemberAsPayersObject(Payer* value);
  void removeTripMemberAsPayersObject(Payer* value);

  // --- Amounts (TripMemberAmounts.cpp). Not rounded. With a `cache`, the unfiltered sums
  // of every trip member of the trip are made together in one pass over the trip's
  // expenses and then read from it (see ExpenseTotalsCache); the results are the same.

  // What this trip member paid, converted into `currency` over each payment's own
  // expense trip (Currency::convertToAnotherCurrencyFor); payments without an amount are
  // skipped. 0 without payments.
  foundation::Decimal getAmountPaidIn(const Currency* currency, ExpenseTotalsCache* cache = nullptr) const;
  // The same over the payer rows that satisfy `predicate`.
  foundation::Decimal getAmountPaidIn(const Currency* currency, const coredata::Predicate& predicate,
                                      ExpenseTotalsCache* cache = nullptr) const;
  // What this trip member owes: the sum of its participants' participantShare in
  // `currency`; rows without a share are skipped.
  foundation::Decimal getAmountParticipatedIn(const Currency* currency, ExpenseTotalsCache* cache = nullptr) const;
  // The same over the participant rows that satisfy `predicate`.
  foundation::Decimal getAmountParticipatedIn(const Currency* currency, const coredata::Predicate& predicate,
                                              ExpenseTotalsCache* cache = nullptr) const;

  // False when the trip member has a participant or a payer row; true otherwise.
  bool isDeletionAllowed() const;

  // A new trip member of `member` in `trip`, inserted into `context`, with the member's
  // defaultWeight and group copied. Nothing when the context is absent or cannot make one
  // (see coredata::ManagedObjectContext::insertNewObject), or when the trip or the member is
  // not a live object of it (canOwnIn). Does not save.
  static std::shared_ptr<TripMember> initWithMember(Member* member, Trip* trip,
                                                    coredata::ManagedObjectContext* context);
  // initWithMember for a member just made for `trip` (a contact imported, a member added
  // from the trip's members): when no trip member can be made, the member is deleted
  // again, so that none made for the trip stays outside it.
  static std::shared_ptr<TripMember> initWithNewMember(Member* member, Trip* trip,
                                                       coredata::ManagedObjectContext* context);
};

}  // namespace tallify
