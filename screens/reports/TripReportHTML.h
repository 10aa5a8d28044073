#pragma once

#include <string>
#include <vector>

namespace tallify {

class Currency;
class Debtor;
class ExpenseTotalsCache;
class Member;
class Trip;

// The trip report: one HTML text, on one line, that serves as the e-mail body and as the
// source of the PDF. In order: the style block, the trip's name, a summary table (one row
// per party: balance, owed, paid), the detailed table (eight columns), each party's block
// (getDetailedHTMLReport), the suggested payments, and the trip's exchange rates when it
// has any. Every amount is in the report currency `currency`. The three lists of parties
// follow one order (tripParties). Every outside text is HTML-escaped.
//
// One ExpenseTotalsCache serves every amount, share and conversion of one document:
// `cache` when given (the caller then promises that nothing changes meanwhile), else one
// made for the call. Nothing is stored. Main thread, on the objects of one context.
std::string tripReportHTML(const Trip& trip, Currency* currency, ExpenseTotalsCache* cache = nullptr);

// The addresses the report goes to, party by party in tripParties order: for a group the
// e-mail of each of the trip's members in it (not the group's own address), for a member
// its own. Missing and empty addresses are skipped; duplicates are kept; no address is
// checked here (the mail composer checks before it sends).
std::vector<std::string> reportRecipients(const Trip& trip);

// The usable addresses of `member` in `trip`: its e-mail once per trip member of the trip
// that is this member, when present and not empty.
std::vector<std::string> memberEmailsInTrip(const Trip& trip, const Member& member);

// The suggested payments section: a heading and a two-column table, one row per payment
// of the settlement in `currency` ("<payer> to <receiver>", the amount with the report
// currency's code), an empty body when the trip is settled.
std::string getSuggestedTransactionsString(const Trip& trip, Currency* currency, ExpenseTotalsCache* cache = nullptr);

// The exchange rates section: a heading and a table of the trip's rates as "1 EUR =
// 1.1 USD" (a rate without such a text adds no row); "" when the trip has no rates.
std::string currencyRatesHTML(const Trip& trip);

// The summary table and the detailed table around their accumulated rows.
std::string summaryTableHTML(const std::string& rows);
std::string detailedTableHTML(const std::string& rows);

// One row of the detailed table: the party's name and its seven amount texts, in column
// order (the first three bold). The texts are escaped here.
std::string detailedTableRowHTML(const Debtor& party, const std::string& balance, const std::string& participated,
                                 const std::string& paid, const std::string& paidExcludingRepayments,
                                 const std::string& participatedExcludingRepayments, const std::string& repaymentsPaid,
                                 const std::string& repaymentsReceived);

}  // namespace tallify
