/*
 * Builds the trip report as one HTML string, and lists the e-mail addresses it goes to.
 * tripReportHTML walks tripParties once and computes each party's seven amount texts. It feeds the
 * same texts into the summary rows and the detailed rows, and appends each party's own block. It
 * then wraps the rows in their tables and adds the suggested payments and the exchange rates. A
 * single ExpenseTotalsCache, either given or local, is threaded through every amount call.
 * reportRecipients walks the same parties and collects addresses from Group and Member parties
 * through memberEmailsInTrip.
 */
#include "screens/reports/TripReportHTML.h"

#include "model/AmountFormatter.h"
#include "model/CurrencyRate.h"
#include "model/DebtTransaction.h"
#include "model/Debtor.h"
#include "model/ExpenseTotalsCache.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/Settlement.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "model/TripSummary.h"
#include "platform/foundation/StringTable.h"
#include "screens/reports/DetailedHTMLReport.h"
#include "screens/reports/HTMLEscape.h"
#include "screens/reports/MailStyleHelper.h"

namespace tallify {

namespace {

using foundation::localizedString;

// Localized texts are escaped too, so a translation containing "<" or "&" cannot break the markup.
std::string tripLabel(const char* key) { return htmlEscape(localizedString(key)); }

// A formatter that gives no text leaves an empty cell rather than failing the row.
std::string plainAmountText(const std::optional<foundation::Decimal>& amount, const Currency* currency) {
  return AmountFormatter::formatAmount(amount, currency).value_or("");
}

// Leaves the table tag open so callers can add attributes; each caller must append ">" next, as in
// tableOpening() + "><thead>".
std::string tableOpening() { return "<table class='tbl' " + MailStyleHelper::getTableStyleForInline(); }

// A party without a name gives an empty cell.
std::string partyName(const Debtor& party) { return htmlEscapeName(party.name().value_or("")); }

// A null member, a missing address or an empty address adds nothing to `out`.
void appendEmail(const Member* member, std::vector<std::string>& out) {
  if (!member) return;
  std::string email = member->email().value_or("");
  if (!email.empty()) out.push_back(std::move(email));
}

}  // namespace

std::string summaryTableHTML(const std::string& rows) {
  return tableOpening() + "><thead><th>" + tripLabel("REPORT_EMAIL_GROUP_MEMBER") + "</th><th>" +
         tripLabel("REPORT_EMAIL_TOTAL") + "</th><th>" + tripLabel("REPORT_EMAIL_DEBIT") + "</th><th>" +
         tripLabel("REPORT_EMAIL_CREDIT") + "</th></thead><tbody>" + rows + "</tbody></table>";
}

std::string detailedTableHTML(const std::string& rows) {
  // Only the first three headers carry boldHeader, matching the three bold cells of
  // detailedTableRowHTML.
  return tableOpening() + "><thead><th class='boldHeader'>" + tripLabel("REPORT_EMAIL_GROUP_MEMBER") +
         "</th><th class='boldHeader'>" + tripLabel("REPORT_EMAIL_TOTAL") + "</th><th class='boldHeader'>" +
         tripLabel("REPORT_EMAIL_DEBIT") + "</th><th>" + tripLabel("REPORT_EMAIL_CREDIT") + "</th><th>" +
         tripLabel("REPORT_EMAIL_PAIDFOR") + "</th><th>" + tripLabel("REPORT_EMAIL_PARTICIPATEDIN") + "</th><th>" +
         tripLabel("REPORT_EMAIL_PAIDBACK") + "</th><th>" + tripLabel("REPORT_EMAIL_RECEIVED_REPAYMENTS") +
         "</th></thead><tbody>" + rows + "</tbody></table>";
}

std::string detailedTableRowHTML(const Debtor& party, const std::string& balance, const std::string& participated,
                                 const std::string& paid, const std::string& paidExcludingRepayments,
                                 const std::string& participatedExcludingRepayments, const std::string& repaymentsPaid,
                                 const std::string& repaymentsReceived) {
  // Every amount text is escaped here, so callers pass the formatter's plain text.
  return "<tr><td class='boldHeader'> " + partyName(party) + "</td> <td class='boldHeader'>" + htmlEscape(balance) +
         "</td><td class='boldHeader'>" + htmlEscape(participated) + "</td><td>" + htmlEscape(paid) + "</td><td>" +
         htmlEscape(paidExcludingRepayments) + "</td><td>" + htmlEscape(participatedExcludingRepayments) +
         "</td><td>" + htmlEscape(repaymentsPaid) + "</td><td>" + htmlEscape(repaymentsReceived) + "</td></tr>";
}

std::string getSuggestedTransactionsString(const Trip& trip, Currency* currency, ExpenseTotalsCache* cache) {
  std::string html = "<br/><b>" + tripLabel("REPORT_EMAIL_SUGGESTED_TRANSACTIONS") + "</b>" + tableOpening() +
                     "><thead><th>" + tripLabel("SUGGESTED_TRANSACTIONS_MEMBERS") + "</th><th>" +
                     tripLabel("SUGGESTED_TRANSACTIONS_AMOUNT") + "</th></thead><tbody>";
  // Each payment of the settlement computed at Debtor::settledThreshold() in `currency` becomes
  // one row. The payer and receiver are dereferenced, so every payment must name both.
  for (const DebtTransaction& payment :
       suggestedTransactions(Debtor::settledThreshold(), currency, &trip, cache)) {
    html += "<tr><td> " + partyName(*payment.fromMember()) + " to " + partyName(*payment.toMember()) +
            "</td> <td>" + htmlEscape(plainAmountText(payment.amount(), currency)) + "</td></tr>";
  }
  return html + "</tbody></table>";
}

std::string currencyRatesHTML(const Trip& trip) {
  auto rates = trip.currencyRates();
  // A trip without rates gets no heading and no table at all.
  if (rates.size() < 1) return "";
  std::string html = "<b>" + tripLabel("REPORT_EMAIL_CURRENCY_RATES") + "</b><br/>" + tableOpening() + "><tbody>";
  for (const CurrencyRate* rate : rates) {
    // A rate whose description is missing adds no row; with two rates of which one has text, the
    // table has one row.
    if (auto text = rate->getForwardDescription()) html += "<tr><td>" + htmlEscape(*text) + "</td></tr>";
  }
  return html + "</tbody></table>";
}

std::string tripReportHTML(const Trip& trip, Currency* currency, ExpenseTotalsCache* cache) {
  ExpenseTotalsCache local;
  // The local cache lives until the return, so every amount, the party blocks and the suggested
  // payments below share one set of totals.
  ExpenseTotalsCache* totals = cache ? cache : &local;
  const std::string title = "<br/><b>" + htmlEscapeName(trip.name().value_or("")) + "</b><hr/>";
  const std::string detailedHeading = "<b>" + tripLabel("REPORT_EMAIL_DETAILED_REPORT_TITLE") + "</b><br/>";

  std::string summaryRows;
  std::string detailedRows;
  std::string partyReports;
  // One pass builds all three row lists, so the summary, the detailed table and the party blocks
  // list parties in the same order.
  for (const Debtor* party : tripParties(&trip)) {
    // The Decimal converts into the optional that plainAmountText takes; amounts are formatted in
    // the report currency.
    auto text = [&](const foundation::Decimal& amount) { return plainAmountText(amount, currency); };
    const std::string balance = text(party->getTotalAmountIn(currency, &trip, totals));
    const std::string participated = text(party->getAmountParticipatedIn(currency, &trip, totals));
    const std::string paid = text(party->getAmountPaidIn(currency, &trip, totals));
    const std::string paidExcludingRepayments = text(party->getAmountPaidExcludingPaidBackIn(currency, &trip, totals));
    const std::string repaymentsPaid = text(party->getAmountPaidBackIn(currency, &trip, totals));
    const std::string repaymentsReceived = text(party->getAmountReceiveInRepaymentsIn(currency, &trip, totals));
    const std::string participatedExcludingRepayments =
        text(party->getAmountParticipatedExcludingPayBacksIn(currency, &trip, totals));

    // The summary uses only the first three of the seven texts; the detailed row uses all of them.
    summaryRows += "<tr><td> " + partyName(*party) + "</td> <td>" + htmlEscape(balance) + "</td><td>" +
                   htmlEscape(participated) + "</td><td>" + htmlEscape(paid) + "</td></tr>";
    detailedRows += detailedTableRowHTML(*party, balance, participated, paid, paidExcludingRepayments,
                                         participatedExcludingRepayments, repaymentsPaid, repaymentsReceived);
    // Each party's block is computed with the same cache as its table rows.
    partyReports += "<br/><br/>" + getDetailedHTMLReport(*party, &trip, currency, totals) + "<br/>";
  }

  // Section order: style, title, summary, detailed heading and table, party blocks, suggested
  // payments, then rates, which may be "".
  return MailStyleHelper::getMailStyleString() + "<br/> " + title + "<br/><br/>" + summaryTableHTML(summaryRows) +
         " <br/><br/><hr/> " + detailedHeading + " <br/><br/> " + detailedTableHTML(detailedRows) + " <br/><br/> " +
         partyReports + " <br/><br/> " + getSuggestedTransactionsString(trip, currency, totals) + "<br/><br/>" +
         currencyRatesHTML(trip);
}

std::vector<std::string> memberEmailsInTrip(const Trip& trip, const Member& member) {
  std::vector<std::string> emails;
  for (const TripMember* tripMember : trip.tripMembers()) {
    // Matches by pointer identity, so the address is added once for every trip member that refers
    // to this member.
    if (tripMember->member() == &member) appendEmail(&member, emails);
  }
  return emails;
}

std::vector<std::string> reportRecipients(const Trip& trip) {
  std::vector<std::string> recipients;
  for (const Debtor* party : tripParties(&trip)) {
    // For a group, the addresses come from the trip's members assigned to that group; a party that
    // is neither a Group nor a Member adds nothing.
    if (const auto* group = dynamic_cast<const Group*>(party)) {
      for (const TripMember* tripMember : trip.tripMembers()) {
        if (tripMember->group() == group) appendEmail(tripMember->member(), recipients);
      }
    } else if (const auto* member = dynamic_cast<const Member*>(party)) {
      // The temporary vector's strings are moved into the result.
      for (std::string& email : memberEmailsInTrip(trip, *member)) recipients.push_back(std::move(email));
    }
  }
  return recipients;
}

}  // namespace tallify
