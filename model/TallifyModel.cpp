/*
 * Builds the single Tallify managed object model and hands the same instance to every caller.
 * build registers each entity with a factory making its class, then its attributes and
 * relationships under that class's slot enums, each relationship naming its target entity, inverse
 * key and delete rule. Member and Group name the abstract Debtor as their parent. A builder error
 * becomes a logic_error, so an inconsistent model stops at first use instead of yielding a partial
 * model.
 */
#include "model/TallifyModel.h"

#include <stdexcept>
#include <string>

#include "model/Currency.h"
#include "model/CurrencyRate.h"
#include "model/Debtor.h"
#include "model/Expense.h"
#include "model/ExpenseImage.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"

namespace tallify {

namespace {

using coredata::AttributeType;
using coredata::DeleteRule;
using coredata::ManagedObject;
using coredata::Value;

// Every relationship is declared from both ends, for example Trip.expenses with inverse "trip" and
// Expense.trip with inverse "expenses"; changing one end means changing the other.
std::shared_ptr<const coredata::ManagedObjectModel> build() {
  coredata::ModelBuilder b(TallifyModel::kName, TallifyModel::kVersion);
  // Deleting a trip removes its rates, expenses and trip members; its main currency only loses the
  // link back.
  b.entity("Trip", [] { return std::make_shared<Trip>(); })
      .attribute(Trip::kName, "name", AttributeType::String)
      .attribute(Trip::kCreationDate, "creationDate", AttributeType::Date)
      .attribute(Trip::kModificationDate, "modificationDate", AttributeType::Date)
      .toOne(Trip::kMainCurrency, "mainCurrency", "Currency", "tripsAsMainCurrency", DeleteRule::Nullify)
      .toMany(Trip::kCurrencyRates, "currencyRates", "CurrencyRate", "trip", DeleteRule::Cascade)
      .toMany(Trip::kExpenses, "expenses", "Expense", "trip", DeleteRule::Cascade)
      .toMany(Trip::kTripMembers, "tripMembers", "TripMember", "trip", DeleteRule::Cascade);
  // The image link alone among to-ones passes an extra false argument; the computed key keeps the
  // spelling "expensDateTimeTrimmed" of the Expense method it calls.
  b.entity("Expense", [] { return std::make_shared<Expense>(); })
      .attribute(Expense::kName, "name", AttributeType::String)
      .attribute(Expense::kComment, "comment", AttributeType::String)
      .attribute(Expense::kCreationDate, "creationDate", AttributeType::Date)
      .attribute(Expense::kExpenseDate, "expenseDate", AttributeType::Date)
      .attribute(Expense::kLocation, "location", AttributeType::Binary)
      .toOne(Expense::kExpenseImage, "expenseImage", "ExpenseImage", "expense", DeleteRule::Cascade, false)
      .toOne(Expense::kExpenseType, "expenseType", "ExpenseType", "expenses", DeleteRule::Nullify)
      .toOne(Expense::kTrip, "trip", "Trip", "expenses", DeleteRule::Nullify)
      .toMany(Expense::kParticipants, "participants", "Participant", "expense", DeleteRule::Cascade)
      .toMany(Expense::kPayers, "payers", "Payer", "expense", DeleteRule::Cascade)
      .computed("expensDateTimeTrimmed",
                [](const ManagedObject& o) { return Value(static_cast<const Expense&>(o).expensDateTimeTrimmed()); });
  // The tripMember inverse "tripMemberAsPayers" is the set that PartyBalances walks to reach a
  // member's payer rows.
  b.entity("Payer", [] { return std::make_shared<Payer>(); })
      .attribute(Payer::kAmount, "amount", AttributeType::Decimal)
      .toOne(Payer::kCurrency, "currency", "Currency", "payers", DeleteRule::Nullify)
      .toOne(Payer::kExpense, "expense", "Expense", "payers", DeleteRule::Nullify)
      .toOne(Payer::kTripMember, "tripMember", "TripMember", "tripMemberAsPayers", DeleteRule::Nullify);
  // isDirect is stored as an Integer, while "direct" exposes Participant::direct() as a computed
  // key.
  b.entity("Participant", [] { return std::make_shared<Participant>(); })
      .attribute(Participant::kWeight, "weight", AttributeType::Decimal)
      .attribute(Participant::kIsDirect, "isDirect", AttributeType::Integer)
      .attribute(Participant::kDirectAmount, "directAmount", AttributeType::Decimal)
      .attribute(Participant::kGroupName, "groupName", AttributeType::String)
      .toOne(Participant::kDirectCurrency, "directCurrency", "Currency", "participantsForDirectCurrency", DeleteRule::Nullify)
      .toOne(Participant::kExpense, "expense", "Expense", "participants", DeleteRule::Nullify)
      .toOne(Participant::kTripMember, "tripMember", "TripMember", "tripMemberAsParticipants", DeleteRule::Nullify)
      .computed("direct", [](const ManagedObject& o) { return Value(static_cast<const Participant&>(o).direct()); });
  // Deleting a trip member only nullifies its payer and participant rows, which stay on their
  // expenses without a trip member.
  b.entity("TripMember", [] { return std::make_shared<TripMember>(); })
      .attribute(TripMember::kDefaultWeight, "defaultWeight", AttributeType::Decimal)
      .attribute(TripMember::kGroupName, "groupName", AttributeType::String)
      .toOne(TripMember::kGroup, "group", "Group", "tripMembers", DeleteRule::Nullify)
      .toOne(TripMember::kMember, "member", "Member", "tripMembers", DeleteRule::Nullify)
      .toOne(TripMember::kTrip, "trip", "Trip", "tripMembers", DeleteRule::Nullify)
      .toMany(TripMember::kTripMemberAsParticipants, "tripMemberAsParticipants", "Participant", "tripMember", DeleteRule::Nullify)
      .toMany(TripMember::kTripMemberAsPayers, "tripMemberAsPayers", "Payer", "tripMember", DeleteRule::Nullify)
      .mirror(TripMember::kGroupName, "group", "name")
      .computed("groupNameOrNil",
                [](const ManagedObject& o) { return Value(static_cast<const TripMember&>(o).groupNameOrNil()); })
      .computed("groupNameAsString",
                [](const ManagedObject& o) { return Value(static_cast<const TripMember&>(o).groupNameAsString()); });
  // No factory, since Debtor is abstract; Member and Group name it as parent and so share its name
  // attribute.
  b.entity("Debtor", nullptr)
      .abstract()
      .attribute(Debtor::kName, "name", AttributeType::String);
  // Deleting a member cascades to its trip members, whose nullify rules then leave their payer and
  // participant rows without a trip member.
  b.entity("Member", [] { return std::make_shared<Member>(); }, "Debtor")
      .attribute(Member::kDefaultWeight, "defaultWeight", AttributeType::Decimal)
      .attribute(Member::kEmail, "email", AttributeType::String)
      .attribute(Member::kGroupName, "groupName", AttributeType::String)
      .attribute(Member::kPhone, "phone", AttributeType::String)
      .toOne(Member::kGroup, "group", "Group", "members", DeleteRule::Nullify)
      .toMany(Member::kTripMembers, "tripMembers", "TripMember", "member", DeleteRule::Cascade)
      .mirror(Member::kGroupName, "group", "name")
      .computed("GroupName", [](const ManagedObject& o) { return Value(static_cast<const Member&>(o).GroupName()); });
  b.entity("Group", [] { return std::make_shared<Group>(); }, "Debtor")
      .attribute(Group::kEmail, "email", AttributeType::String)
      .toMany(Group::kMembers, "members", "Member", "group", DeleteRule::Nullify)
      .toMany(Group::kTripMembers, "tripMembers", "TripMember", "group", DeleteRule::Nullify);
  // The five sets are the inverses of the currency links declared on CurrencyRate, Participant,
  // Payer and Trip.
  b.entity("Currency", [] { return std::make_shared<Currency>(); })
      .attribute(Currency::kName, "name", AttributeType::String)
      .attribute(Currency::kShortName, "shortName", AttributeType::String)
      .toMany(Currency::kCurrencyRatesFrom, "currencyRatesFrom", "CurrencyRate", "fromCurrency", DeleteRule::Nullify)
      .toMany(Currency::kCurrencyRatesTo, "currencyRatesTo", "CurrencyRate", "toCurrency", DeleteRule::Nullify)
      .toMany(Currency::kParticipantsForDirectCurrency, "participantsForDirectCurrency", "Participant", "directCurrency", DeleteRule::Nullify)
      .toMany(Currency::kPayers, "payers", "Payer", "currency", DeleteRule::Nullify)
      .toMany(Currency::kTripsAsMainCurrency, "tripsAsMainCurrency", "Trip", "mainCurrency", DeleteRule::Nullify);
  // fromCurrency and toCurrency are two separate links to Currency, each with its own inverse set.
  b.entity("CurrencyRate", [] { return std::make_shared<CurrencyRate>(); })
      .attribute(CurrencyRate::kRate, "rate", AttributeType::Decimal)
      .toOne(CurrencyRate::kFromCurrency, "fromCurrency", "Currency", "currencyRatesFrom", DeleteRule::Nullify)
      .toOne(CurrencyRate::kToCurrency, "toCurrency", "Currency", "currencyRatesTo", DeleteRule::Nullify)
      .toOne(CurrencyRate::kTrip, "trip", "Trip", "currencyRates", DeleteRule::Nullify);
  // code is what the repayment and ordinary filters in PartyBalances compare against
  // ExpenseType::kDebtTransferCode.
  b.entity("ExpenseType", [] { return std::make_shared<ExpenseType>(); })
      .attribute(ExpenseType::kCode, "code", AttributeType::Integer)
      .attribute(ExpenseType::kName, "name", AttributeType::String)
      .attribute(ExpenseType::kImagePath, "imagePath", AttributeType::String)
      .toMany(ExpenseType::kExpenses, "expenses", "Expense", "expenseType", DeleteRule::Nullify);
  // Both binary blobs live on this object; Expense owns it through a cascading link.
  b.entity("ExpenseImage", [] { return std::make_shared<ExpenseImage>(); })
      .attribute(ExpenseImage::kExpenseImage, "expenseImage", AttributeType::Binary)
      .attribute(ExpenseImage::kThumbnail, "thumbnail", AttributeType::Binary)
      .toOne(ExpenseImage::kExpense, "expense", "Expense", "expenseImage", DeleteRule::Nullify);
  std::string error;
  // build signals failure by returning no model and writing the reason into error.
  auto model = b.build(&error);
  if (!model) throw std::logic_error("the Tallify model is inconsistent: " + error);
  return model;
}

}  // namespace

const std::shared_ptr<const coredata::ManagedObjectModel>& TallifyModel::shared() {
  // A function-local static is initialised once even with concurrent first callers; if build
  // throws it stays uninitialised and the next call tries again.
  static const std::shared_ptr<const coredata::ManagedObjectModel> model = build();
  return model;
}

}  // namespace tallify
