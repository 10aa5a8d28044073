#pragma once

namespace tallify {

// A home for the suggested payments' helpers; it has none today: the settlement is the
// model's (suggestedTransactions) and the booking its factory's (makeTransferExpense).
class SuggestedTransactionsService {};

}  // namespace tallify
