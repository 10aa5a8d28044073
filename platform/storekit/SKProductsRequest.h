#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/storekit/SKProduct.h"

namespace storekit {

class SKProductsRequest;

// The store's answer to a products request.
struct SKProductsResponse {
  std::vector<SKProductPtr> products;
  std::vector<std::string> invalidProductIdentifiers;
};

// Told how a products request ended; exactly one of the two calls is made per started
// request, on a thread of the store's choosing.
class SKProductsRequestDelegate {
 public:
  virtual ~SKProductsRequestDelegate() = default;
  virtual void productsRequestDidReceiveResponse(const std::shared_ptr<SKProductsRequest>& request,
                                                 const SKProductsResponse& response) = 0;
  virtual void requestDidFailWithError(const std::shared_ptr<SKProductsRequest>& request,
                                       const foundation::Error& error) = 0;
};

// The store's side of product requests: answers one started request. The installed store
// is what SKProductsRequest asks. Implementations are thread-safe.
class SKProductStore {
 public:
  virtual ~SKProductStore() = default;
  // Whether a request for `identifiers` may be made at all (false: SKProductsRequest::make
  // answers nullptr).
  virtual bool acceptsRequest(const std::set<std::string>& identifiers) = 0;
  // Answers `request` later, through its delegate(), on a thread of the store's choosing.
  virtual void start(const std::shared_ptr<SKProductsRequest>& request) = 0;

  // The installed store; the production store (every identifier invalid, answered on the
  // default global queue) when none was installed. Never null.
  static std::shared_ptr<SKProductStore> current();
  // Installs `store`; nullptr restores the production store.
  static void setCurrent(std::shared_ptr<SKProductStore> store);
};

// One request for the descriptions of some products. The request keeps its delegate
// weakly; whoever wants the answer keeps the delegate alive. Thread-safe.
class SKProductsRequest : public std::enable_shared_from_this<SKProductsRequest> {
 public:
  // A request through the installed store; nullptr when the store refuses to make one.
  static std::shared_ptr<SKProductsRequest> make(std::set<std::string> productIdentifiers);

  const std::set<std::string>& productIdentifiers() const { return productIdentifiers_; }
  void setDelegate(const std::shared_ptr<SKProductsRequestDelegate>& delegate);
  std::shared_ptr<SKProductsRequestDelegate> delegate() const;
  // Asks the store; the answer goes to the delegate.
  void start();

  explicit SKProductsRequest(std::set<std::string> productIdentifiers, std::shared_ptr<SKProductStore> store)
      : productIdentifiers_(std::move(productIdentifiers)), store_(std::move(store)) {}

 private:
  const std::set<std::string> productIdentifiers_;
  const std::shared_ptr<SKProductStore> store_;
  mutable std::mutex mutex_;
  std::weak_ptr<SKProductsRequestDelegate> delegate_;
};

}  // namespace storekit
