#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Date.h"
#include "platform/base/Error.h"

namespace storekit {

// Where a payment stands. The numbers are the platform's and are kept on purpose.
enum class SKPaymentTransactionState : int {
  Purchasing = 0,
  Purchased = 1,
  Failed = 2,
  Restored = 3,
  Deferred = 4,
};

// What the user asked to buy: a product and how many.
struct SKPayment {
  std::string productIdentifier;
  int64_t quantity = 1;
};

// One payment as the store reports it. Immutable once made; shared as
// std::shared_ptr<const SKPaymentTransaction> between the queue and its observers.
struct SKPaymentTransaction {
  SKPaymentTransactionState transactionState = SKPaymentTransactionState::Purchasing;
  std::optional<std::string> transactionIdentifier;
  // The first purchase a restore or renewal goes back to; none for a first purchase.
  std::shared_ptr<const SKPaymentTransaction> originalTransaction;
  // When the store took the payment; may carry fractions of a second.
  std::optional<foundation::Date> transactionDate;
  SKPayment payment;
  // Why the payment failed, when it did.
  std::optional<foundation::Error> error;
};

using SKPaymentTransactionPtr = std::shared_ptr<const SKPaymentTransaction>;

}  // namespace storekit
