#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "model/Expense.h"
#include "platform/base/Date.h"

namespace tallify {

// Payer or participant rows ordered by their expense's date, earliest first; a row without
// an expense or a date comes before every dated one. Stable, so rows of one date keep the
// order the model gave them. The report document and the details screen share it.
template <typename Row>
std::vector<Row*> sortedByExpenseDate(std::vector<Row*> rows) {
  auto dateOf = [](const Row* row) -> std::optional<foundation::Date> {
    const Expense* expense = row->expense();
    return expense ? expense->expenseDate() : std::nullopt;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row* a, const Row* b) { return dateOf(a) < dateOf(b); });
  return rows;
}

}  // namespace tallify
