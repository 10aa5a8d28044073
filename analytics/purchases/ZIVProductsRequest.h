#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/base/Error.h"
#include "platform/storekit/SKProductsRequest.h"

namespace analytics {

// The answer to a products request: products by identifier, invalid identifiers, and an
// error; each may be absent.
using ZIVProductsByIdentifier = std::map<std::string, storekit::SKProductPtr>;
using ZIVProductsCompletionHandler =
    std::function<void(const std::optional<ZIVProductsByIdentifier>& products,
                       const std::optional<std::set<std::string>>& invalidProductIdentifiers,
                       const std::optional<foundation::Error>& error)>;

// One store products request whose two delegate callbacks become one completion handler
// run on a queue of the caller's choosing. The object keeps itself alive through its
// stored handler until the handler has run (clearInstance). Thread-safe.
class ZIVProductsRequest : public storekit::SKProductsRequestDelegate,
                           public std::enable_shared_from_this<ZIVProductsRequest> {
 public:
  // The entry point: asks the installed store for `identifiers` and runs `handler` once on
  // `queue`. When the store will not make a request, the handler gets (none, none, error
  // code 1 "Invalid product identifiers."), asynchronously. Nothing at all with no queue
  // or no handler. Answers the request object (empty when none was made), for tests.
  static std::weak_ptr<ZIVProductsRequest> requestProductsWithProductIdentifiers(
      std::set<std::string> identifiers, std::shared_ptr<dispatch::Queue> queue, ZIVProductsCompletionHandler handler);

  // A request for `identifiers`; nullptr when the store gives none.
  static std::shared_ptr<ZIVProductsRequest> initWithProductIdentifiers(std::set<std::string> identifiers);
  // Stores the handler and the queue, becomes the store request's delegate and starts it.
  // Nothing with no queue or no handler.
  void requestWithQueue(std::shared_ptr<dispatch::Queue> queue, ZIVProductsCompletionHandler handler);
  // Releases the store request, the handler and the queue.
  void clearInstance();

  void productsRequestDidReceiveResponse(const std::shared_ptr<storekit::SKProductsRequest>& request,
                                         const storekit::SKProductsResponse& response) override;
  void requestDidFailWithError(const std::shared_ptr<storekit::SKProductsRequest>& request,
                               const foundation::Error& error) override;

  explicit ZIVProductsRequest(std::shared_ptr<storekit::SKProductsRequest> request)
      : productsRequest_(std::move(request)) {}

 private:
  // Runs the stored handler with the answer on the stored queue, then clears the instance.
  void finish(std::optional<ZIVProductsByIdentifier> products, std::optional<std::set<std::string>> invalid,
              std::optional<foundation::Error> error);

  std::mutex mutex_;
  std::shared_ptr<storekit::SKProductsRequest> productsRequest_;
  ZIVProductsCompletionHandler completionHandler_;
  std::shared_ptr<dispatch::Queue> queue_;
};

}  // namespace analytics
