/*
 * Holds the process's single installed attribution client behind a mutex, so the getter and setter
 * may race from any thread; it starts as nullptr.
 */
#include "platform/iad/ADClient.h"

#include <mutex>

namespace iad {
namespace {

std::mutex gClientMutex;

std::shared_ptr<ADClient>& clientSlot() {
  static std::shared_ptr<ADClient> client;
  return client;
}

}  // namespace

std::shared_ptr<ADClient> ADClient::sharedClient() {
  std::lock_guard lock(gClientMutex);
  return clientSlot();
}

void ADClient::setSharedClient(std::shared_ptr<ADClient> client) {
  std::lock_guard lock(gClientMutex);
  clientSlot() = std::move(client);
}

}  // namespace iad
