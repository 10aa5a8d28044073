#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

class ZEXClient;

// What a library's experiments client tells the object watching it. Notices may arrive
// on any thread.
class ZEXExperimentObserverDelegate {
 public:
  virtual ~ZEXExperimentObserverDelegate() = default;

  // A newer snapshot of the library's flags waits for activation.
  virtual void clientDidReceiveNewSnapshot(ZEXClient& client) = 0;
  // A fetch of the flags failed; `error` says why when known.
  virtual void clientDidReceiveFetchError(ZEXClient& client,
                                          const std::optional<foundation::Error>& error) = 0;
  // Whether the client may fetch now.
  virtual bool shouldFetchExperimentsForClient(ZEXClient& client) = 0;
};

// One library's view of the experiments manager: its activated flags. Implemented by the
// experiments subsystem; the configuration reads it and tests fake it. Thread-safe.
class ZEXClient {
 public:
  virtual ~ZEXClient() = default;

  // Activates the newest pending snapshot of the library's flags. False, with `error`
  // when given, when that failed.
  [[nodiscard]] virtual bool activateLatestSnapshot(foundation::Error* error) = 0;
  // The flag's value in the activated snapshot (a number, Boolean or string), or nothing.
  virtual std::optional<foundation::PlistValue> objectForKeyedSubscript(const std::string& key) = 0;
  // The object told of new snapshots and fetch errors; held weakly.
  virtual void setDelegate(std::weak_ptr<ZEXExperimentObserverDelegate> delegate) = 0;
};

// A flag value read as a Boolean the way the platform's number and string objects answer
// boolValue: numbers and Booleans are true when not zero; a string is true when, after
// leading blanks and an optional sign and zeros, it starts with "Y", "y", "T", "t" or a
// digit 1-9. Every other value is false.
bool ZEXFlagBoolValue(const foundation::PlistValue& value);

}  // namespace analytics
