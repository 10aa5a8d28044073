/*
 * Builds one party's detailed report block as HTML strings. getDetailedHTMLReport settles on a
 * single ExpenseTotalsCache and passes it to the four section builders in order. Each section
 * hands its rows to the shared section template, which sorts them by expense date, appends one row
 * per entry from payerRowHTML or participationRowHTML, adds the empty-table row when nothing is
 * listed, then closes the table. Every piece of outside text goes through the HTMLEscape helpers
 * before it is concatenated.
 */
#include "screens/reports/DetailedHTMLReport.h"

#include <algorithm>
#include <optional>

#include "model/AmountFormatter.h"
#include "model/Currency.h"
#include "model/Debtor.h"
#include "model/Expense.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Member.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/TripMember.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/StringTable.h"
#include "screens/expenses/ExpenseNameText.h"
#include "screens/reports/ExpenseDateOrder.h"
#include "screens/reports/HTMLEscape.h"
#include "screens/reports/MailStyleHelper.h"

namespace tallify {

namespace {

using foundation::localizedString;

// Empty when there is no expense or it has no date; otherwise the date alone, in the short style,
// with no time part.
std::string shortDate(const Expense* expense) {
  if (!expense || !expense->expenseDate()) return "";
  foundation::DateFormatter formatter;
  formatter.setDateStyle(foundation::DateFormatter::Style::Short);
  formatter.setTimeStyle(foundation::DateFormatter::Style::None);
  return formatter.stringFromDate(*expense->expenseDate());
}

// A formatter result of nothing becomes an empty cell rather than failing the row.
std::string amountText(const std::optional<foundation::Decimal>& amount, const Currency* currency) {
  return htmlEscape(AmountFormatter::formatAmount(amount, currency).value_or(""));
}

std::string label(const char* key) { return htmlEscape(localizedString(key)); }

// A section's table of payer rows or participation rows, between its opening and closing.
template <typename Row, typename MakeRow>
std::string section(std::string opening, const std::vector<Row*>& rows, MakeRow makeRow, const char* closing) {
  std::string html = std::move(opening);
  // The empty-row check looks at the sorted copy, which has the same size as the input.
  std::vector<Row*> sorted = sortedByExpenseDate(rows);
  for (const Row* row : sorted) html += makeRow(*row);
  html += noEntriesRowHTML(sorted);
  html += closing;
  return html;
}

// The opening of the last three sections: two blanks before the style, " >" to close.
std::string laterOpening(const char* prefix, const char* key) {
  // Traced for paid back, this gives "<br/><b>" + label + ":</b><br/><table class='tbl'  " + style
  // + " >", with two spaces before the style and one before the closing bracket.
  return std::string(prefix) + "<b>" + label(key) + ":</b><br/><table class='tbl'  " +
         MailStyleHelper::getTableStyleForInline() + " >";
}

}  // namespace

std::string noEntriesRowHTML(bool empty) {
  if (!empty) return "";
  return "<tr><td>" + label("REPORT_EMAIL_NO_ENTRIES") + "</td></tr>";
}

std::string payerRowHTML(const Payer& payer, const Currency* currency, ExpenseTotalsCache* cache) {
  const Expense* expense = payer.expense();
  const Trip* trip = expense ? expense->trip() : nullptr;
  // Converts with the cache when one is given, otherwise through Currency directly; a payer
  // without an expense converts with a null trip.
  std::optional<foundation::Decimal> converted =
      cache ? cache->convert(trip, payer.currency(), currency, payer.amount())
            : Currency::convertToAnotherCurrencyFor(trip, payer.currency(), currency, payer.amount());
  std::string cell = amountText(converted, currency);
  // Compares currency pointers, so the original amount is appended only when the payment's
  // currency object differs from the report's.
  if (payer.currency() != currency) cell += " (" + amountText(payer.amount(), payer.currency()) + ")";
  return "<tr><td>" + htmlEscapeNamedText(expenseNameText(expense)) + " (<i>" + htmlEscape(shortDate(expense)) +
         "</i>) </td><td> " + cell + "</td>";
}

std::string participationRowHTML(const Participant& participant, const Currency* currency,
                                 ExpenseTotalsCache* cache) {
  const Expense* expense = participant.expense();
  std::string comment;
  if (expense) {
    std::string text = expense->comment().value_or("");
    // An empty or missing comment adds nothing, so the cell then ends right after the closing
    // parenthesis of the date.
    if (!text.empty()) comment = "<br/><i>" + htmlEscapeMultiline(text) + "</i>";
  }
  const TripMember* tripMember = participant.tripMember();
  const Member* member = tripMember ? tripMember->member() : nullptr;
  // A participant without a trip member, or a trip member without a member, shows an empty
  // isolated name.
  std::string memberName = member ? member->name().value_or("") : "";
  return "<tr><td>" + htmlEscapeNamedText(expenseNameText(expense)) + " (" + htmlEscapeName(memberName) + " <i>" +
         htmlEscape(shortDate(expense)) + "</i>)" + comment + "</td><td>" +
         htmlEscape(participant.participantShareText(currency, cache)) + "</td></tr>";
}

std::string paidForSectionHTML(const Debtor& party, const Trip* trip, const Currency* currency,
                               ExpenseTotalsCache* cache) {
  // Only this first section carries the party's heading, so the concatenated block shows the name
  // once, at its start.
  std::string opening = "<h3>" + htmlEscapeName(party.name().value_or("")) + "</h3><b>" + label("REPORT_EMAIL_PAIDFOR") +
                        ":</b><br/><table class='tbl' " + MailStyleHelper::getTableStyleForInline() + ">";
  return section(std::move(opening), party.getPaidForExpensesforTrip(trip),
                 [&](const Payer& p) { return payerRowHTML(p, currency, cache); }, "</table>");
}

std::string paidBackSectionHTML(const Debtor& party, const Trip* trip, const Currency* currency,
                                ExpenseTotalsCache* cache) {
  return section(laterOpening("<br/>", "REPORT_EMAIL_PAIDBACK"), party.getPaidRepaymentsforTrip(trip),
                 [&](const Payer& p) { return payerRowHTML(p, currency, cache); }, "</table><br/>");
}

std::string participatedInSectionHTML(const Debtor& party, const Trip* trip, const Currency* currency,
                                      ExpenseTotalsCache* cache) {
  return section(laterOpening("", "REPORT_EMAIL_PARTICIPATEDIN"), party.getParticipatedInExpensesforTrip(trip),
                 [&](const Participant& q) { return participationRowHTML(q, currency, cache); }, "</table>");
}

std::string receivedRepaymentsSectionHTML(const Debtor& party, const Trip* trip, const Currency* currency,
                                          ExpenseTotalsCache* cache) {
  return section(laterOpening("<br/>", "REPORT_EMAIL_RECEIVED_REPAYMENTS"), party.getReceivedInRepaymentsforTrip(trip),
                 [&](const Participant& q) { return participationRowHTML(q, currency, cache); }, "</table>");
}

std::string getDetailedHTMLReport(const Debtor& party, const Trip* trip, const Currency* currency,
                                  ExpenseTotalsCache* cache) {
  ExpenseTotalsCache local;
  // The local cache lives only for this call; all four sections read through the same pointer, so
  // whatever it holds after one section is available to the next.
  ExpenseTotalsCache* totals = cache ? cache : &local;
  return paidForSectionHTML(party, trip, currency, totals) + paidBackSectionHTML(party, trip, currency, totals) +
         participatedInSectionHTML(party, trip, currency, totals) +
         receivedRepaymentsSectionHTML(party, trip, currency, totals);
}

}  // namespace tallify
