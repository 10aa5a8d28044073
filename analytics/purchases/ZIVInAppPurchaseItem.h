#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace analytics {

// One purchase record of the store receipt. Unset fields are none (NO for the Booleans);
// dates stay text as the receipt writes them. A plain value.
struct ZIVInAppPurchaseItem {
  bool freeTrial = false;
  bool introductoryOffer = false;
  std::optional<std::string> subscriptionExpirationDateIA5String;
  std::optional<std::string> productID;
  std::optional<std::string> originalTransactionID;
  std::optional<std::string> transactionID;
  // Never 0: a zero in the receipt leaves it unset.
  std::optional<uint64_t> webOrderLineItemID;
  std::optional<std::string> originalPurchaseDateIA5String;
  std::optional<std::string> purchaseDateIA5String;
  std::optional<std::string> cancellationDateIA5String;
  // 0 non-consumable, 1 consumable, 2 non-renewing subscription, 3 auto-renewable
  // subscription (any byte 0-255 is kept as read).
  std::optional<int> purchaseType;

  bool isFreeTrial() const { return freeTrial; }
  bool isIntroductoryOffer() const { return introductoryOffer; }

  bool operator==(const ZIVInAppPurchaseItem&) const = default;
};

}  // namespace analytics
