/*
 * Builds the text an expense's name is shown with. A debt transfer with exactly one payer and one
 * participant is compared with the transfer title made from each pair of their party names. The
 * first exact match comes back with both names marked as names. Anything else comes back as one
 * plain name.
 */
#include "screens/expenses/ExpenseNameText.h"

#include <string>
#include <vector>

#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/TripMember.h"

namespace tallify {
namespace {

// The names the party a trip member stands for may go by: its member's, and its group's
// (a group's repayment is paid by one of its members).
std::vector<std::string> partyNames(const TripMember* tripMember) {
  std::vector<std::string> names;
  if (!tripMember) return names;
  const Member* member = tripMember->member();
  if (member && member->name()) names.push_back(*member->name());
  // Both the trip member's own group and its member's group are tried; a null one is skipped, and
  // the same name may be added twice.
  for (const Group* group : {tripMember->group(), member ? member->group() : nullptr}) {
    if (group && group->name()) names.push_back(*group->name());
  }
  return names;
}

}  // namespace

foundation::NamedText expenseNameText(const Expense* expense) {
  if (!expense) return {};
  const std::string name = expense->name().value_or("");
  const ExpenseType* type = expense->expenseType();
  auto payers = expense->payers();
  auto participants = expense->participants();
  if (type && type->code() == ExpenseType::kDebtTransferCode && payers.size() == 1 && participants.size() == 1) {
    for (const std::string& from : partyNames(payers[0]->tripMember())) {
      for (const std::string& to : partyNames(participants[0]->tripMember())) {
        auto text = foundation::localizedNamedTextWithFormat(
            "EXPENSE_TRANSFER_TITLE", {foundation::NamedText::name(from), foundation::NamedText::name(to)});
        // Only an exact match counts: payer names {Ann, Team} and participant names {Bob} give two
        // candidate texts, tried in that order.
        if (text.text() == name) return text;
      }
    }
  }
  return foundation::NamedText::name(name);
}

}  // namespace tallify
