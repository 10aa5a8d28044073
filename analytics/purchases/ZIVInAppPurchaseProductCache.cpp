/*
 * Caches the store's product descriptions by identifier, with every access to the two collections
 * run on one serial queue. Lookups and test counts wait on that queue. A store request is handed
 * the same queue, so its completion merges the answer there and then forwards it to the caller's
 * queue. Caches are handed out only as shared_ptrs because the request path holds the cache weakly
 * and needs weak_from_this.
 */
#include "analytics/purchases/ZIVInAppPurchaseProductCache.h"

namespace analytics {

ZIVInAppPurchaseProductCache::ZIVInAppPurchaseProductCache() : lockQueue_(dispatch::Queue::serial(kQueueLabel)) {}

std::shared_ptr<ZIVInAppPurchaseProductCache> ZIVInAppPurchaseProductCache::sharedInstance() {
  // A function-local static: built once, even under concurrent first calls.
  static const std::shared_ptr<ZIVInAppPurchaseProductCache> cache = init();
  return cache;
}

std::shared_ptr<ZIVInAppPurchaseProductCache> ZIVInAppPurchaseProductCache::init() {
  // new rather than make_shared because the constructor is private.
  return std::shared_ptr<ZIVInAppPurchaseProductCache>(new ZIVInAppPurchaseProductCache());
}

storekit::SKProductPtr ZIVInAppPurchaseProductCache::cachedProductForProductIdentifier(const std::string& identifier) {
  storekit::SKProductPtr product;
  lockQueue_->sync([&] {
    auto found = validProducts_.find(identifier);
    if (found != validProducts_.end()) product = found->second;
  });
  return product;
}

std::pair<size_t, size_t> ZIVInAppPurchaseProductCache::countsForTesting() {
  std::pair<size_t, size_t> counts;
  lockQueue_->sync([&] { counts = {validProducts_.size(), invalidProductIdentifiers_.size()}; });
  return counts;
}

// Runs on lockQueue_, the queue the store request is given. The latest answer wins: described
// identifiers leave the invalid set, invalid ones leave the valid map. Once the combined size
// reaches 101 (say 60 valid plus 41 invalid), both collections are replaced by this answer alone.
void ZIVInAppPurchaseProductCache::merge(const ZIVProductsByIdentifier& products, const std::set<std::string>& invalid) {
  for (const auto& [identifier, product] : products) validProducts_[identifier] = product;
  for (const auto& identifier : invalid) validProducts_.erase(identifier);
  invalidProductIdentifiers_.insert(invalid.begin(), invalid.end());
  for (const auto& entry : products) invalidProductIdentifiers_.erase(entry.first);
  if (validProducts_.size() + invalidProductIdentifiers_.size() >= kResetCount) {
    validProducts_ = products;
    invalidProductIdentifiers_ = invalid;
  }
}

void ZIVInAppPurchaseProductCache::requestProductsWithProductIdentifiers(std::set<std::string> identifiers,
                                                                         std::shared_ptr<dispatch::Queue> queue,
                                                                         ZIVProductsCompletionHandler handler) {
  // With no queue or no handler the store is never asked.
  if (!queue || !handler) return;
  // Held weakly so a pending request does not keep the cache alive; if the cache is gone, the
  // handler never runs.
  std::weak_ptr<ZIVInAppPurchaseProductCache> weak = weak_from_this();
  (void)ZIVProductsRequest::requestProductsWithProductIdentifiers(
      std::move(identifiers), lockQueue_,
      [weak, queue, handler](const std::optional<ZIVProductsByIdentifier>& products,
                             const std::optional<std::set<std::string>>& invalid,
                             const std::optional<foundation::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // An error merges nothing, even when some products came back; a missing collection merges
        // as empty.
        if (!error) self->merge(products.value_or(ZIVProductsByIdentifier{}), invalid.value_or(std::set<std::string>{}));
        // The answer is copied into the block so the handler runs on `queue`, off the lock queue.
        queue->async([handler, products, invalid, error] { handler(products, invalid, error); });
      });
}

}  // namespace analytics
