#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Decimal.h"

namespace storekit {

// How an introductory price is paid.
enum class SKProductDiscountPaymentMode : int {
  PayAsYouGo = 0,
  PayUpFront = 1,
  FreeTrial = 2,
};

// An introductory offer of a subscription.
struct SKProductDiscount {
  std::optional<foundation::Decimal> price;
  SKProductDiscountPaymentMode paymentMode = SKProductDiscountPaymentMode::PayAsYouGo;
};

// A product as the store describes it. Immutable once made; shared as
// std::shared_ptr<const SKProduct>.
struct SKProduct {
  std::string productIdentifier;
  std::optional<foundation::Decimal> price;
  // The currency code of the price's locale ("EUR"); none when the locale has none.
  std::optional<std::string> priceLocaleCurrencyCode;
  std::optional<std::string> localizedTitle;
  std::optional<SKProductDiscount> introductoryPrice;
};

using SKProductPtr = std::shared_ptr<const SKProduct>;

}  // namespace storekit
