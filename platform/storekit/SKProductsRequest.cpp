/*
 * A request asks the store that was current when make() ran, and keeps that store even if
 * setCurrent installs another later. With none installed, current() creates
 * ProductionProductStore. That store answers on the global dispatch queue with no products and
 * every requested identifier listed as invalid. The installed store lives in a function-local
 * static shared_ptr guarded by its own mutex. The delegate is a weak reference, locked each time
 * it is read.
 */
#include "platform/storekit/SKProductsRequest.h"

#include "platform/dispatch/Queue.h"

namespace storekit {

namespace {

// This platform has no store: every identifier is unknown to it.
class ProductionProductStore : public SKProductStore {
 public:
  bool acceptsRequest(const std::set<std::string>&) override { return true; }
  void start(const std::shared_ptr<SKProductsRequest>& request) override {
    // Capturing `request` keeps it alive until the block runs. The delegate is read only then; if
    // it is gone, nothing is answered. Example: {"a", "b"} gives invalidProductIdentifiers ["a",
    // "b"], in the set's sorted order.
    dispatch::Queue::global()->async([request] {
      auto delegate = request->delegate();
      if (!delegate) return;
      SKProductsResponse response;
      response.invalidProductIdentifiers.assign(request->productIdentifiers().begin(),
                                                request->productIdentifiers().end());
      delegate->productsRequestDidReceiveResponse(request, response);
    });
  }
};

std::mutex& storeMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<SKProductStore>& installedStore() {
  static std::shared_ptr<SKProductStore> store;
  return store;
}

}  // namespace

std::shared_ptr<SKProductStore> SKProductStore::current() {
  std::lock_guard lock(storeMutex());
  // Created lazily under the lock, so concurrent first calls share one store. After
  // setCurrent(nullptr), the next call creates a fresh production store.
  if (!installedStore()) installedStore() = std::make_shared<ProductionProductStore>();
  return installedStore();
}

void SKProductStore::setCurrent(std::shared_ptr<SKProductStore> store) {
  std::lock_guard lock(storeMutex());
  installedStore() = std::move(store);
}

std::shared_ptr<SKProductsRequest> SKProductsRequest::make(std::set<std::string> productIdentifiers) {
  auto store = SKProductStore::current();
  if (!store->acceptsRequest(productIdentifiers)) return nullptr;
  return std::make_shared<SKProductsRequest>(std::move(productIdentifiers), std::move(store));
}

void SKProductsRequest::setDelegate(const std::shared_ptr<SKProductsRequestDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

std::shared_ptr<SKProductsRequestDelegate> SKProductsRequest::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

// shared_from_this needs the request to be owned by a shared_ptr, as make() ensures.
void SKProductsRequest::start() { store_->start(shared_from_this()); }

}  // namespace storekit
