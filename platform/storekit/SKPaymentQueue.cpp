/*
 * Keeps a process-wide list of weak observer references under mutex_. Each delivery fans out as
 * one async block per observer on the global dispatch queue. Adding and removing prune expired
 * entries as they go. A delivery copies the list under the lock and posts outside it, so observers
 * added or removed after the copy do not change that delivery. Each block keeps the queue alive
 * and locks its observer only when it runs.
 */
#include "platform/storekit/SKPaymentQueue.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"

namespace storekit {

std::shared_ptr<SKPaymentQueue> SKPaymentQueue::defaultQueue() {
  // make_shared puts the queue under a shared_ptr, which shared_from_this in
  // deliverUpdatedTransactions needs.
  static const std::shared_ptr<SKPaymentQueue> queue = std::make_shared<SKPaymentQueue>();
  return queue;
}

void SKPaymentQueue::addTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer) {
  if (!observer) return;
  std::lock_guard lock(mutex_);
  // Pruning before the lookup keeps dead entries from piling up across repeated adds.
  std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
  bool known = std::any_of(observers_.begin(), observers_.end(),
                           [&](const auto& weak) { return weak.lock() == observer; });
  if (!known) observers_.push_back(observer);
}

void SKPaymentQueue::removeTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer) {
  std::lock_guard lock(mutex_);
  // Drops the given observer together with any that have expired.
  std::erase_if(observers_, [&](const auto& weak) {
    auto live = weak.lock();
    return !live || live == observer;
  });
}

size_t SKPaymentQueue::observerCountForTesting() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(observers_.begin(), observers_.end(), [](const auto& weak) { return !weak.expired(); }));
}

void SKPaymentQueue::deliverUpdatedTransactions(std::vector<SKPaymentTransactionPtr> transactions) {
  std::vector<std::weak_ptr<SKPaymentTransactionObserver>> observers;
  {
    std::lock_guard lock(mutex_);
    // Copied so the async posts below happen without holding mutex_.
    observers = observers_;
  }
  auto self = shared_from_this();
  for (auto& weak : observers) {
    // Each block copies the vector of shared pointers, so every observer sees the same transaction
    // objects. An observer gone by the time its block runs is skipped.
    dispatch::Queue::global()->async([self, weak, transactions] {
      if (auto observer = weak.lock()) observer->paymentQueueUpdatedTransactions(self, transactions);
    });
  }
}

}  // namespace storekit
