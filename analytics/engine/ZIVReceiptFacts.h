#pragma once

#include <memory>

#include "analytics/engine/ZIVSeamRecorder.h"

namespace analytics {

// What bundling asks of the purchases component about the app's store receipt: whether it
// was found authentic (an in-app purchase event is marked "validated" with the answer).
// Whether it is a sandbox receipt is the platform's (ZIVAEU::isASRS).
class ZIVReceiptFacts {
 public:
  virtual ~ZIVReceiptFacts() = default;
  virtual bool isReceiptAuthentic() = 0;

  // The process's facts: the recording default until purchases are built. Thread-safe.
  static std::shared_ptr<ZIVReceiptFacts> sharedInstance();
  // Installs `facts`; nullptr restores the default.
  static void setSharedInstance(std::shared_ptr<ZIVReceiptFacts> facts);
};

// Until purchases exist: no receipt is authentic; each question is recorded.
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
