/*
 * Computes what a trip member paid and owes in a chosen currency, whether it may be deleted, and
 * how one is made from a Member. The four getAmount overloads forward to two helpers that take an
 * optional predicate. An unfiltered call with a cache first asks the cache for the member's
 * precomputed sums. Otherwise it walks the member's rows, converting through the caller's cache or
 * through a local one made for that single call. initWithNewMember builds on initWithMember and
 * undoes the member when creation fails.
 */
#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Member.h"
#include "model/Owners.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"

namespace tallify {

using foundation::Decimal;

namespace {

// Deleted rows are skipped in both sums. The store cuts a deleted row out of every
// relationship at once, so none is normally met here; skipping it on both sides keeps
// paid and owed from ever being counted differently.
// With a cache, the unfiltered sums come from its pass over the whole trip when it has
// them; they are the same as the row walk below.
Decimal paidIn(const TripMember& tripMember, const Currency* currency, const coredata::Predicate* predicate,
               ExpenseTotalsCache* cache) {
  // A filtered call never reads the cache's sums, because those sums cover every row of the
  // member.
  if (cache && !predicate) {
    // When memberSums answers null, control falls through to the row walk below.
    if (auto* sums = cache->memberSums(tripMember, currency)) return sums->paid;
  }
  ExpenseTotalsCache local;
  // Without a caller's cache, the local one keeps conversions for this call only and is dropped on
  // return.
  ExpenseTotalsCache& totals = cache ? *cache : local;
  Decimal sum;
  for (Payer* payer : tripMember.tripMemberAsPayers()) {
    if (payer->isDeleted()) continue;
    if (predicate && !predicate->evaluateWithObject(*payer)) continue;
    Expense* expense = payer->expense();
    // A payer with no expense passes a null trip; when convert answers nothing (for example, no
    // amount), the payment adds nothing to the sum.
    if (auto amount = totals.convert(expense ? expense->trip() : nullptr, payer->currency(), currency,
                                     payer->amount())) {
      sum += *amount;
    }
  }
  return sum;
}

Decimal participatedIn(const TripMember& tripMember, const Currency* currency, const coredata::Predicate* predicate,
                       ExpenseTotalsCache* cache) {
  if (cache && !predicate) {
    if (auto* sums = cache->memberSums(tripMember, currency)) return sums->owed;
  }
  ExpenseTotalsCache local;
  ExpenseTotalsCache& totals = cache ? *cache : local;
  Decimal sum;
  for (Participant* participant : tripMember.tripMemberAsParticipants()) {
    if (participant->isDeleted()) continue;
    if (predicate && !predicate->evaluateWithObject(*participant)) continue;
    // The share is computed through the same totals object, so conversions already made in this
    // walk are reused; a row without a share adds nothing.
    if (auto share = participant->participantShare(currency, &totals)) sum += *share;
  }
  return sum;
}

}  // namespace

Decimal TripMember::getAmountPaidIn(const Currency* currency, ExpenseTotalsCache* cache) const {
  return paidIn(*this, currency, nullptr, cache);
}

Decimal TripMember::getAmountPaidIn(const Currency* currency, const coredata::Predicate& predicate,
                                    ExpenseTotalsCache* cache) const {
  return paidIn(*this, currency, &predicate, cache);
}

Decimal TripMember::getAmountParticipatedIn(const Currency* currency, ExpenseTotalsCache* cache) const {
  return participatedIn(*this, currency, nullptr, cache);
}

Decimal TripMember::getAmountParticipatedIn(const Currency* currency, const coredata::Predicate& predicate,
                                            ExpenseTotalsCache* cache) const {
  return participatedIn(*this, currency, &predicate, cache);
}

bool TripMember::isDeletionAllowed() const {
  // Tests the raw sets without the isDeleted filter that the sums apply, so a deleted row still in
  // a set blocks deletion.
  return tripMemberAsParticipants().empty() && tripMemberAsPayers().empty();
}

std::shared_ptr<TripMember> TripMember::initWithMember(Member* member, Trip* trip,
                                                       coredata::ManagedObjectContext* context) {
  // Both checks run before anything is inserted, so a refusal leaves the context untouched.
  if (!canOwnIn(trip, context) || !canOwnIn(member, context)) return nullptr;
  auto tripMember = initWithContext(context);
  if (!tripMember) return nullptr;
  tripMember->setTrip(trip);
  tripMember->setMember(member);
  // A null member leaves the weight unset and the group empty.
  tripMember->setDefaultWeight(member ? member->defaultWeight() : std::nullopt);
  tripMember->setGroup(member ? member->group() : nullptr);
  return tripMember;
}

std::shared_ptr<TripMember> TripMember::initWithNewMember(Member* member, Trip* trip,
                                                          coredata::ManagedObjectContext* context) {
  auto tripMember = initWithMember(member, trip, context);
  // The member is deleted only when no trip member was made and both the member and the context
  // exist.
  if (!tripMember && member && context) context->deleteObject(member);
  return tripMember;
}

}  // namespace tallify
