#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "analytics/proto/ConfigurationMessages.h"
#include "platform/base/Error.h"

namespace analytics {

// Where the remote configuration keeps the last configuration the service sent: the three
// calls of the measurement database that ZIVRemoteConfig uses. The database implements
// it; the engine hands it to the configuration, which holds it weakly. Calls come from
// the engine's worker queue; implementations need no lock of their own for them.
//
// Failures follow the library's convention: the answer says whether it worked, and
// `error` (when given) receives a library error saying why.
class ZIVRemoteConfigStorage {
 public:
  virtual ~ZIVRemoteConfigStorage() = default;

  // Stores `config` (encoded) as the app's configuration, with now as its update time.
  // False when nothing was stored: an empty encoding, a configuration without its app ID
  // (field 2), or a failed write.
  [[nodiscard]] virtual bool updateRemoteConfig(const ZIVPBMeasurementConfig& config,
                                                foundation::Error* error) = 0;

  // The stored configuration, decoded. nullptr without an error when none is stored;
  // nullptr with an error when the query failed or the stored bytes do not decode.
  [[nodiscard]] virtual std::unique_ptr<ZIVPBMeasurementConfig> queryMeasurementConfigWithError(
      foundation::Error* error) = 0;

  // Seconds since 1970 of the last stored configuration; nothing when none was stored
  // (no error) or the query failed (with an error).
  [[nodiscard]] virtual std::optional<double> lastRemoteConfigUpdateTimestamp(
      foundation::Error* error) = 0;

  // Runs `effect` once what was written so far is committed: at once outside a
  // transaction, else after the outermost transaction commits; a rollback drops it. The
  // configuration switches in memory only through this, so that a refused commit never
  // leaves memory on a configuration the disk does not hold. Storage without transactions
  // runs it at once.
  virtual void runAfterCommit(std::function<void()> effect) {
    if (effect) effect();
  }
};

}  // namespace analytics
