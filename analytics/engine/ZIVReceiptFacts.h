#pragma once

#include <memory>

namespace analytics {

// What the engine asks of the purchases component about the app's store receipt: whether
// it was found authentic (bundling marks an in-app purchase event "validated" with the
// answer), and whether the running build is the one first obtained (the first-open event).
// Whether it is a sandbox receipt is the platform's (ZIVAEU::isASRS).
class ZIVReceiptFacts {
 public:
  virtual ~ZIVReceiptFacts() = default;
  virtual bool isReceiptAuthentic() = 0;
  virtual bool isOriginalApplicationVersion() { return false; }
};

// The receipt reader's answers: each flag computed once per process from the receipt file.
class ZIVReceiptReaderFacts : public ZIVReceiptFacts {
 public:
  bool isReceiptAuthentic() override;
  bool isOriginalApplicationVersion() override;
};

struct ZIVExtensions;
// Plugs the receipt reader's facts into `extensions` (its receiptFacts).
void addReceiptReader(ZIVExtensions& extensions);

}  // namespace analytics
