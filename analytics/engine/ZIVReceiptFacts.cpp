/*
 * Forwards the receipt reader's two answers through the ZIVReceiptFacts interface and installs a
 * reader-backed instance as an extension set's receipt facts.
 */
#include "analytics/engine/ZIVReceiptFacts.h"

#include "analytics/engine/ZIVExtensions.h"
#include "analytics/purchases/ZIVReceiptReader.h"

namespace analytics {

bool ZIVReceiptReaderFacts::isReceiptAuthentic() { return analytics::isReceiptAuthentic(); }
bool ZIVReceiptReaderFacts::isOriginalApplicationVersion() { return analytics::isOriginalApplicationVersion(); }

void addReceiptReader(ZIVExtensions& extensions) {
  // Assignment replaces any receiptFacts already installed.
  extensions.receiptFacts = std::make_shared<ZIVReceiptReaderFacts>();
}

}  // namespace analytics
