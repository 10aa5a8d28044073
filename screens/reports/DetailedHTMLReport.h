#pragma once

#include <string>
#include <vector>

namespace tallify {

class Currency;
class Debtor;
class ExpenseTotalsCache;
class Participant;
class Payer;
class Trip;

// One party's block of the trip report: a heading with its name and four small tables
// listing, expense by expense, what it paid for, paid back, took part in and received in
// repayments, each amount in the report currency `currency`. The rows of each table are
// ordered by expense date, earliest first (a stable sort: rows of one date keep the
// model's order; a row without a date comes first and shows no date). An empty table
// holds one "REPORT_EMAIL_NO_ENTRIES" row.
//
// Every outside text (names, comments, labels, amounts, dates) is HTML-escaped. `cache`,
// when given, is shared with the rest of the same document (no payer, participant, rate
// or expense may change meanwhile); without one each call makes its own. Main thread.

// The four sections, concatenated with nothing between them.
std::string getDetailedHTMLReport(const Debtor& party, const Trip* trip, const Currency* currency,
                                  ExpenseTotalsCache* cache = nullptr);

// The sections, each with its opening, its rows, the empty-section row and its closing.
std::string paidForSectionHTML(const Debtor& party, const Trip* trip, const Currency* currency,
                               ExpenseTotalsCache* cache = nullptr);
std::string paidBackSectionHTML(const Debtor& party, const Trip* trip, const Currency* currency,
                                ExpenseTotalsCache* cache = nullptr);
std::string participatedInSectionHTML(const Debtor& party, const Trip* trip, const Currency* currency,
                                      ExpenseTotalsCache* cache = nullptr);
std::string receivedRepaymentsSectionHTML(const Debtor& party, const Trip* trip, const Currency* currency,
                                          ExpenseTotalsCache* cache = nullptr);

// "<tr><td>No entries</td></tr>" (the localized "REPORT_EMAIL_NO_ENTRIES") when the
// section's list is empty, else "".
template <typename Row>
std::string noEntriesRowHTML(const std::vector<Row*>& sorted);
std::string noEntriesRowHTML(bool empty);

// One payment: the expense's name and short date, then the amount converted into
// `currency` with the rates of the payment's own trip, followed by the amount as paid
// "(10 USD)" when it was paid in another currency. The row has no </tr>: the next row or
// the table's end closes it.
std::string payerRowHTML(const Payer& payer, const Currency* currency, ExpenseTotalsCache* cache = nullptr);

// One participation: the expense's name, the member's name and the short date, the
// comment (its line breaks kept) when there is one, then the share in `currency`.
std::string participationRowHTML(const Participant& participant, const Currency* currency,
                                 ExpenseTotalsCache* cache = nullptr);

template <typename Row>
std::string noEntriesRowHTML(const std::vector<Row*>& sorted) {
  return noEntriesRowHTML(sorted.empty());
}

}  // namespace tallify
