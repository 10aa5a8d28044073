#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/Debtor.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ToManySet.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace tallify {

class Group;
class TripMember;

// A person who can take part in several trips.
// Objects are made by a context (initWithContext) and owned by it; see coredata::ManagedObject.
class Member : public Debtor {
 public:
  // The slots of the entity's attributes and relationships, in the model's order.
  enum Attribute : size_t { kDefaultWeight = 1, kEmail, kGroupName, kPhone };
  enum ToOne : size_t { kGroup };
  enum ToMany : size_t { kTripMembers };

  // A new Member inserted into `context`, with no attribute or relationship set; nothing
  // when the context is absent or not over the Tallify model.
  static std::shared_ptr<Member> initWithContext(coredata::ManagedObjectContext* context);
  // A request for entity "Member": no predicate, no sort.
  static coredata::FetchRequest fetchRequest();

  // The weight copied into a new trip member.
  std::optional<foundation::Decimal> defaultWeight() const { return decimalValue(kDefaultWeight); }
  void setDefaultWeight(std::optional<foundation::Decimal> value) { setValue(kDefaultWeight, coredata::Value(std::move(value))); }
  // E-mail address (the report is addressed to it).
  std::optional<std::string> email() const { return stringValue(kEmail); }
  void setEmail(std::optional<std::string> value) { setValue(kEmail, coredata::Value(std::move(value))); }
  // The name of the member's group (kept equal to `group.name` by the store; none without a group).
  std::optional<std::string> groupName() const { return stringValue(kGroupName); }
  // Telephone number (not used by the application).
  std::optional<std::string> phone() const { return stringValue(kPhone); }
  void setPhone(std::optional<std::string> value) { setValue(kPhone, coredata::Value(std::move(value))); }
  // The group's name, or the text "None" without a group. Also readable as the key
  // "GroupName".
  std::string GroupName() const;
  // The member's group, if any.
  Group* group() const;
  void setGroup(Group* value);
  // The member's places in trips (in ascending ObjectID order).
  coredata::ToManySet<TripMember> tripMembers() const;
  void addTripMembersObject(TripMember* value);
  void removeTripMembersObject(TripMember* value);

  // The trip members whose member is this member.
  bool includesTripMember(const TripMember& tripMember) const override;
  // False when one of the member's trip members, in any trip, has a participant or a
  // payer row; true otherwise (also for a member in no trip).
  bool isDeletionAllowed() const;
};

}  // namespace tallify
