/*
 * Turns one store products request into a single completion call on a queue the caller picks.
 * requestProductsWithProductIdentifiers builds an instance through initWithProductIdentifiers.
 * requestWithQueue stores the handler and queue under the mutex and starts the store request with
 * this object as its delegate. Both delegate callbacks lead into finish, which moves to the stored
 * queue, runs the stored handler and then calls clearInstance. The instance lives only as long as
 * a handler that captures it, so clearInstance dropping that handler is what ends its lifetime.
 */
#include "analytics/purchases/ZIVProductsRequest.h"

#include "analytics/config/ZIVError.h"

namespace analytics {

std::weak_ptr<ZIVProductsRequest> ZIVProductsRequest::requestProductsWithProductIdentifiers(
    std::set<std::string> identifiers, std::shared_ptr<dispatch::Queue> queue, ZIVProductsCompletionHandler handler) {
  // Returns an empty weak pointer and never calls the handler when either one is missing.
  if (!queue || !handler) return {};
  auto instance = initWithProductIdentifiers(std::move(identifiers));
  if (!instance) {
    // The failure is still queued, so the handler never runs inside this call, just as on success.
    queue->async([handler = std::move(handler)] {
      handler(std::nullopt, std::nullopt, ziv_errorWithCode(1, "Invalid product identifiers."));
    });
    return {};
  }
  // The stored handler owns the instance (and the instance the handler) until
  // clearInstance: the store does not keep its delegate alive.
  instance->requestWithQueue(std::move(queue), [handler = std::move(handler), instance](const auto& products,
                                                                                    const auto& invalid,
                                                                                    const auto& error) {
    handler(products, invalid, error);
    (void)instance;
  });
  // The result is weak: it expires once the handler has run and clearInstance has released the
  // handler that captured the instance.
  return instance;
}

std::shared_ptr<ZIVProductsRequest> ZIVProductsRequest::initWithProductIdentifiers(std::set<std::string> identifiers) {
  auto request = storekit::SKProductsRequest::make(std::move(identifiers));
  if (!request) return nullptr;
  return std::make_shared<ZIVProductsRequest>(std::move(request));
}

void ZIVProductsRequest::requestWithQueue(std::shared_ptr<dispatch::Queue> queue, ZIVProductsCompletionHandler handler) {
  if (!queue || !handler) return;
  std::shared_ptr<storekit::SKProductsRequest> request;
  {
    std::lock_guard lock(mutex_);
    completionHandler_ = std::move(handler);
    queue_ = std::move(queue);
    request = productsRequest_;
  }
  if (!request) return;
  // shared_from_this needs the object to be owned by a shared_ptr, which
  // initWithProductIdentifiers guarantees. setDelegate and start run outside the lock, so a
  // callback that arrives synchronously can take mutex_ in finish without deadlocking.
  request->setDelegate(shared_from_this());
  request->start();
}

void ZIVProductsRequest::clearInstance() {
  std::shared_ptr<storekit::SKProductsRequest> request;
  ZIVProductsCompletionHandler handler;
  std::shared_ptr<dispatch::Queue> queue;
  {
    std::lock_guard lock(mutex_);
    // Members are moved into locals so that their destructors, which may release the last owner of
    // this object, run after the lock is released and not while mutex_ is held.
    request = std::move(productsRequest_);
    handler = std::move(completionHandler_);
    queue = std::move(queue_);
    productsRequest_ = nullptr;
    completionHandler_ = nullptr;
    queue_ = nullptr;
  }
  // `handler` may hold the last reference to this object: it goes when this call returns.
}

void ZIVProductsRequest::finish(std::optional<ZIVProductsByIdentifier> products,
                                std::optional<std::set<std::string>> invalid, std::optional<foundation::Error> error) {
  std::shared_ptr<dispatch::Queue> queue;
  {
    std::lock_guard lock(mutex_);
    // Nothing is delivered before requestWithQueue stored a handler or after clearInstance ran, so
    // a second callback after completion is dropped.
    if (!completionHandler_ || !queue_) return;
    queue = queue_;
  }
  // The queued block holds only a weak pointer; if the object is gone when the block runs, the
  // answer is discarded.
  std::weak_ptr<ZIVProductsRequest> weak = weak_from_this();
  queue->async([weak, products = std::move(products), invalid = std::move(invalid), error = std::move(error)] {
    auto self = weak.lock();
    if (!self) return;
    ZIVProductsCompletionHandler handler;
    {
      std::lock_guard lock(self->mutex_);
      // The handler is copied and then called outside the lock, so it may call back into this
      // object.
      handler = self->completionHandler_;
    }
    if (!handler) return;
    handler(products, invalid, error);
    self->clearInstance();
  });
}

void ZIVProductsRequest::productsRequestDidReceiveResponse(const std::shared_ptr<storekit::SKProductsRequest>&,
                                                           const storekit::SKProductsResponse& response) {
  ZIVProductsByIdentifier products;
  for (const auto& product : response.products) {
    // Null products and products with empty identifiers are skipped; when an identifier repeats,
    // the last product seen is kept.
    if (product && !product->productIdentifier.empty()) products[product->productIdentifier] = product;
  }
  std::set<std::string> invalid(response.invalidProductIdentifiers.begin(), response.invalidProductIdentifiers.end());
  finish(std::move(products), std::move(invalid), std::nullopt);
}

void ZIVProductsRequest::requestDidFailWithError(const std::shared_ptr<storekit::SKProductsRequest>&,
                                                 const foundation::Error& error) {
  // A failure passes neither products nor invalid identifiers, only the error.
  finish(std::nullopt, std::nullopt, error);
}

}  // namespace analytics
