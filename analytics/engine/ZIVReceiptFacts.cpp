#include "analytics/engine/ZIVReceiptFacts.h"

#include <mutex>

#include "analytics/purchases/ZIVReceiptReader.h"

namespace analytics {

namespace {
std::mutex& factsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<ZIVReceiptFacts>& installedFacts() {
  static std::shared_ptr<ZIVReceiptFacts> facts;
  return facts;
}
}  // namespace

std::shared_ptr<ZIVReceiptFacts> ZIVReceiptFacts::sharedInstance() {
  std::lock_guard lock(factsMutex());
  auto& facts = installedFacts();
  if (!facts) facts = std::make_shared<ZIVRecordingReceiptFacts>();
  return facts;
}

void ZIVReceiptFacts::setSharedInstance(std::shared_ptr<ZIVReceiptFacts> facts) {
  std::lock_guard lock(factsMutex());
  installedFacts() = std::move(facts);
}

bool ZIVReceiptReaderFacts::isReceiptAuthentic() { return analytics::isReceiptAuthentic(); }
bool ZIVReceiptReaderFacts::isOriginalApplicationVersion() { return analytics::isOriginalApplicationVersion(); }

}  // namespace analytics
