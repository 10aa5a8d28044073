#pragma once

// A product store for tests: a catalogue of products, identifiers to refuse or fail, a gate
// that holds answers until opened, and counts of the requests made. Answers run on the
// default global queue.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/storekit/SKProductsRequest.h"

namespace testsupport {

class ScriptedProductStore : public storekit::SKProductStore,
                             public std::enable_shared_from_this<ScriptedProductStore> {
 public:
  // A product with a price in a currency (and optional title).
  static storekit::SKProductPtr product(std::string identifier, const char* price, std::string currency,
                                        std::optional<std::string> title = std::nullopt) {
    auto made = std::make_shared<storekit::SKProduct>();
    made->productIdentifier = std::move(identifier);
    if (price) made->price = foundation::Decimal::parse(price);
    made->priceLocaleCurrencyCode = std::move(currency);
    made->localizedTitle = std::move(title);
    return made;
  }

  void add(storekit::SKProductPtr product) {
    std::lock_guard lock(mutex_);
    catalogue_[product->productIdentifier] = std::move(product);
  }
  // The next `count` started requests fail with `error`.
  void failNext(int count, foundation::Error error) {
    std::lock_guard lock(mutex_);
    failures_ = count;
    failure_ = std::move(error);
  }
  // While set, SKProductsRequest::make answers nullptr.
  void setRefusing(bool refusing) {
    std::lock_guard lock(mutex_);
    refusing_ = refusing;
  }
  // While closed, started requests wait (on their own block) until the gate opens.
  void closeGate() {
    std::lock_guard lock(mutex_);
    gateOpen_ = false;
  }
  void openGate() {
    {
      std::lock_guard lock(mutex_);
      gateOpen_ = true;
    }
    changed_.notify_all();
  }
  // Waits until `count` requests have been started (held at the gate or not).
  void waitForStarted(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= count; });
  }
  int startedCount() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::vector<std::set<std::string>> requestedIdentifiers() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  bool acceptsRequest(const std::set<std::string>&) override {
    std::lock_guard lock(mutex_);
    return !refusing_;
  }

  void start(const std::shared_ptr<storekit::SKProductsRequest>& request) override {
    std::optional<foundation::Error> failure;
    {
      std::lock_guard lock(mutex_);
      ++started_;
      requested_.push_back(request->productIdentifiers());
      if (failures_ > 0) {
        --failures_;
        failure = failure_;
      }
    }
    changed_.notify_all();
    dispatch::Queue::global()->async([self = shared_from_this(), this, request, failure] {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return gateOpen_; });
      }
      auto delegate = request->delegate();
      if (!delegate) return;
      if (failure) {
        delegate->requestDidFailWithError(request, *failure);
        return;
      }
      storekit::SKProductsResponse response;
      {
        std::lock_guard lock(mutex_);
        for (const auto& identifier : request->productIdentifiers()) {
          auto found = catalogue_.find(identifier);
          if (found != catalogue_.end()) {
            response.products.push_back(found->second);
          } else {
            response.invalidProductIdentifiers.push_back(identifier);
          }
        }
      }
      delegate->productsRequestDidReceiveResponse(request, response);
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, storekit::SKProductPtr> catalogue_;
  int failures_ = 0;
  foundation::Error failure_;
  bool refusing_ = false;
  bool gateOpen_ = true;
  int started_ = 0;
  std::vector<std::set<std::string>> requested_;
};

// Installs a scripted store for the life of the object.
class ScopedProductStore {
 public:
  ScopedProductStore() : store_(std::make_shared<ScriptedProductStore>()) {
    storekit::SKProductStore::setCurrent(store_);
  }
  ~ScopedProductStore() {
    store_->openGate();
    storekit::SKProductStore::setCurrent(nullptr);
  }
  ScopedProductStore(const ScopedProductStore&) = delete;
  ScopedProductStore& operator=(const ScopedProductStore&) = delete;
  ScriptedProductStore& operator*() const { return *store_; }
  ScriptedProductStore* operator->() const { return store_.get(); }
  const std::shared_ptr<ScriptedProductStore>& shared() const { return store_; }

 private:
  std::shared_ptr<ScriptedProductStore> store_;
};

}  // namespace testsupport
