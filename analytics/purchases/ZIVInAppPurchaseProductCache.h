#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "analytics/purchases/ZIVProductsRequest.h"

namespace analytics {

// The products the store has described so far, by identifier, so that purchases ask the
// store only for identifiers not seen before. Every access to the collections runs on the
// serial queue "com.vorare.zoz.measurement.iap-cache". After a merge the valid products
// and the invalid identifiers together hold at most 100 entries, unless one answer alone
// holds more: at 101 the cache is rebuilt from the latest answer alone. Thread-safe.
class ZIVInAppPurchaseProductCache : public std::enable_shared_from_this<ZIVInAppPurchaseProductCache> {
 public:
  static constexpr const char* kQueueLabel = "com.vorare.zoz.measurement.iap-cache";
  static constexpr size_t kResetCount = 101;

  // The process's cache, made on first use.
  static std::shared_ptr<ZIVInAppPurchaseProductCache> sharedInstance();
  // A new, empty cache.
  static std::shared_ptr<ZIVInAppPurchaseProductCache> init();

  // The product the store described under `identifier`; nullptr when none. Waits on the
  // cache's queue: never call it from a block of that queue.
  storekit::SKProductPtr cachedProductForProductIdentifier(const std::string& identifier);
  // Asks the store for `identifiers`, merges the answer (a failure merges nothing), then
  // runs `handler` with the answer unchanged on `queue` (never on the cache's queue).
  // Nothing with no queue or no handler, or when the cache is gone before the answer.
  void requestProductsWithProductIdentifiers(std::set<std::string> identifiers, std::shared_ptr<dispatch::Queue> queue,
                                             ZIVProductsCompletionHandler handler);

  const std::shared_ptr<dispatch::Queue>& lockQueue() const { return lockQueue_; }

  // --- Test hooks.
  // The sizes of both collections (tests).
  std::pair<size_t, size_t> countsForTesting();

 private:
  ZIVInAppPurchaseProductCache();
  void merge(const ZIVProductsByIdentifier& products, const std::set<std::string>& invalid);

  std::set<std::string> invalidProductIdentifiers_;  // lock queue only
  std::map<std::string, storekit::SKProductPtr> validProducts_;  // lock queue only
  const std::shared_ptr<dispatch::Queue> lockQueue_;
};

}  // namespace analytics
