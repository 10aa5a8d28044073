#pragma once

#include <memory>

#include "platform/foundation/Decimal.h"

namespace tallify {

class Currency;
class Debtor;

// One suggested payment between two parties of a trip: `fromMember` pays `amount` in
// `currency` to `toMember`. A plain value made by the settlement (suggestedTransactions),
// never stored; it keeps its parties and currency alive (strong references). There is no
// default constructor: a payment always names its parties.
class DebtTransaction {
 public:
  DebtTransaction(std::shared_ptr<Debtor> fromMember, std::shared_ptr<Debtor> toMember, foundation::Decimal amount,
                  std::shared_ptr<Currency> currency);

  // The party that pays.
  const std::shared_ptr<Debtor>& fromMember() const { return fromMember_; }
  void setFromMember(std::shared_ptr<Debtor> value) { fromMember_ = std::move(value); }
  // The party that receives.
  const std::shared_ptr<Debtor>& toMember() const { return toMember_; }
  void setToMember(std::shared_ptr<Debtor> value) { toMember_ = std::move(value); }
  // The amount; from the settlement always above 0 with at most 2 decimal places.
  const foundation::Decimal& amount() const { return amount_; }
  void setAmount(foundation::Decimal value) { amount_ = value; }
  // The currency the settlement was asked for.
  const std::shared_ptr<Currency>& currency() const { return currency_; }
  void setCurrency(std::shared_ptr<Currency> value) { currency_ = std::move(value); }

 private:
  std::shared_ptr<Debtor> fromMember_;
  std::shared_ptr<Debtor> toMember_;
  foundation::Decimal amount_;
  std::shared_ptr<Currency> currency_;
};

}  // namespace tallify
