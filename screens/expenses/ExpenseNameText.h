#pragma once

#include "platform/foundation/NamedText.h"

namespace tallify {

class Expense;

// The name of `expense` as a list or a party's details show it. A repayment booked from a
// suggested payment is named by a format with the two parties' names ("Ann paid Bob",
// EXPENSE_TRANSFER_TITLE): while its name is still that text, made from the names of its
// payer's and its participant's member or group, those two are said to be names, so the
// sentence reads in the interface's direction whatever the names' own. Any other name (one
// the user typed, a repayment renamed since, or one whose parties were renamed) is a name
// alone, drawn in its own direction. Nothing is stored: the name stays the plain text.
foundation::NamedText expenseNameText(const Expense* expense);

}  // namespace tallify
