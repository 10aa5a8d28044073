/*
 * Constructs a DebtTransaction by moving the given party and currency pointers into its fields and
 * copying the amount; no value is checked.
 */
#include "model/DebtTransaction.h"

#include "model/Currency.h"
#include "model/Debtor.h"

namespace tallify {

DebtTransaction::DebtTransaction(std::shared_ptr<Debtor> fromMember, std::shared_ptr<Debtor> toMember,
                                 foundation::Decimal amount, std::shared_ptr<Currency> currency)
    : fromMember_(std::move(fromMember)),
      toMember_(std::move(toMember)),
      amount_(amount),
      currency_(std::move(currency)) {}

}  // namespace tallify
