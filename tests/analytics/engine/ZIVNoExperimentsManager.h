#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "analytics/config/DEROVidevad.h"

namespace analytics {

// The experiments manager of a build without experiments: it hands each library a client
// that has no snapshot (activating succeeds and changes nothing; every flag is absent)
// and reports no experiment IDs. Thread-safe.
class ZIVNoExperimentsManager : public DEROVidevad {
 public:
  std::shared_ptr<ZEXClient> registerSDKProperty(const ZEXSDKProperty* property,
                                                 const foundation::PlistValue::Dictionary& defaultFlags) override;
  std::vector<int64_t> experimentIDs() override { return {}; }
  void reset() override {}

  // The clients handed out so far.
  size_t registeredClientCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ZEXClient>> clients_;
};

}  // namespace analytics
