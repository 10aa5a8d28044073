#pragma once

#include <memory>

#include "analytics/engine/ZIVSeamRecorder.h"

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

  // The process's facts: the recording default until loadLibrary installs the receipt
  // reader's (ZIVReceiptReaderFacts). Thread-safe.
  static std::shared_ptr<ZIVReceiptFacts> sharedInstance();
  // Installs `facts`; nullptr restores the default.
  static void setSharedInstance(std::shared_ptr<ZIVReceiptFacts> facts);
};

// The receipt reader's answers: each flag computed once per process from the receipt file.
class ZIVReceiptReaderFacts : public ZIVReceiptFacts {
 public:
  bool isReceiptAuthentic() override;
  bool isOriginalApplicationVersion() override;
};

// Before the library is loaded: no receipt is authentic; each question is recorded.
class ZIVRecordingReceiptFacts : public ZIVReceiptFacts {
 public:
  bool isReceiptAuthentic() override {
    recorder_.record("ZIVReceiptFacts.isReceiptAuthentic");
    return false;
  }
  const ZIVSeamRecorder& recorder() const { return recorder_; }

 private:
  ZIVSeamRecorder recorder_;
};

}  // namespace analytics
