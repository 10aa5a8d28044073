#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/storekit/SKPaymentTransaction.h"

namespace storekit {

class SKPaymentQueue;

// Told about payments whose state changed.
class SKPaymentTransactionObserver {
 public:
  virtual ~SKPaymentTransactionObserver() = default;
  // Called on the default global queue with the transactions of one update, in order.
  virtual void paymentQueueUpdatedTransactions(const std::shared_ptr<SKPaymentQueue>& queue,
                                               const std::vector<SKPaymentTransactionPtr>& transactions) = 0;
};

// The queue of the store's payments. This platform has no store, so in the running
// program nothing ever calls deliverUpdatedTransactions and the queue never delivers;
// tests deliver through it. Thread-safe.
class SKPaymentQueue : public std::enable_shared_from_this<SKPaymentQueue> {
 public:
  // The process's one queue, created on first use.
  static std::shared_ptr<SKPaymentQueue> defaultQueue();

  // Observers are held weakly: one that is gone is skipped and forgotten. Adding an
  // observer twice keeps one entry.
  void addTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer);
  void removeTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer);
  size_t observerCountForTesting() const;

  // Hands `transactions` to every live observer, each call its own block on the default
  // global queue; returns at once.
  void deliverUpdatedTransactions(std::vector<SKPaymentTransactionPtr> transactions);

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<SKPaymentTransactionObserver>> observers_;
};

}  // namespace storekit
