#pragma once

#include <string>

#include "model/Expense.h"

namespace tallify {

// The name a report shows for `expense`: its own, or "" for none.
inline std::string expenseName(const Expense* expense) { return expense ? expense->name().value_or("") : ""; }

}  // namespace tallify
