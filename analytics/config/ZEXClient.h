#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZEXSDKProperty.h"
#include "analytics/proto/ExperimentMessages.h"
#include "platform/dispatch/Queue.h"
#include "platform/base/Error.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

class ZEXClient;

// What a library's experiments client tells the object watching it. Every method is
// optional: a delegate says which ones it implements (implementedMethods), and the
// manager acts on that answer (only a delegate with the new-snapshot notice gets its
// snapshots marked for manual activation; without it the notice is logged as missing;
// without `queue` notices arrive on the main queue). The default bodies do nothing.
class ZEXExperimentObserverDelegate {
 public:
  enum Method : uint32_t {
    kClientDidReceiveNewSnapshot = 1u << 0,
    kClientDidReceiveFetchError = 1u << 1,
    kShouldFetchExperimentsForClient = 1u << 2,
    kQueue = 1u << 3,
  };

  virtual ~ZEXExperimentObserverDelegate() = default;

  // The methods of Method this delegate implements, as a bit set.
  virtual uint32_t implementedMethods() const { return 0; }
  bool implements(Method method) const { return (implementedMethods() & method) != 0; }

  // A newer snapshot of the library's flags is stored and waits for activation. Arrives
  // on queue(), or on the main queue.
  virtual void clientDidReceiveNewSnapshot(ZEXClient& /*client*/) {}
  // The service answered an error for the library. Arrives on the manager's serial
  // queue; the client may be asked for flags from there.
  virtual void clientDidReceiveFetchError(ZEXClient& /*client*/,
                                          const std::optional<foundation::Error>& /*error*/) {}
  // Whether the experiments may be fetched now; asked on the fetch's worker queue.
  virtual bool shouldFetchExperimentsForClient(ZEXClient& /*client*/) { return true; }
  // The queue new-snapshot notices arrive on.
  virtual std::shared_ptr<dispatch::Queue> queue() { return nullptr; }
  virtual void setQueue(std::shared_ptr<dispatch::Queue> /*queue*/) {}
};

// One library's view of the experiments manager, handed out at registration.
// Implemented by the experiments subsystem; the configuration reads it and tests fake
// it. Thread-safe. A client whose manager is gone answers nothing, false or nothing done.
class ZEXClient {
 public:
  virtual ~ZEXClient() = default;

  // Activates the newest pending snapshot of the library's flags. False when none waits
  // (no error) or when the library's name is empty (`error` filled when given).
  [[nodiscard]] virtual bool activateLatestSnapshot(foundation::Error* error) = 0;
  // The flag's value: from the activated snapshot, else the launched one, else the
  // default given at registration (a number or a string); nothing for a flag that had no
  // default or an empty name.
  virtual std::optional<foundation::PlistValue> valueForFlag(const std::string& name) = 0;
  // The subscript form of valueForFlag.
  virtual std::optional<foundation::PlistValue> objectForKeyedSubscript(const std::string& key) = 0;
  // True when the activated snapshot is older than three days.
  virtual bool hasStaleSnapshot() = 0;
  // Drops the activated snapshot; launched flags and defaults answer from then on.
  virtual void resetToDefaults() = 0;
  virtual std::string SDKName() const = 0;
  // Copies of the default flags given at registration.
  virtual std::vector<std::unique_ptr<ZIVPBFlag>> defaultFlags() const = 0;
  virtual const ZEXSDKProperty& SDKProperty() const = 0;
  // The object told of new snapshots and fetch errors; held weakly.
  virtual std::shared_ptr<ZEXExperimentObserverDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<ZEXExperimentObserverDelegate> delegate) = 0;
};

// A flag value read as a Boolean the way the platform's number and string objects answer
// boolValue: numbers and Booleans are true when not zero; a string is true when, after
// leading blanks and an optional sign and zeros, it starts with "Y", "y", "T", "t" or a
// digit 1-9. Every other value is false.
bool ZEXFlagBoolValue(const foundation::PlistValue& value);

}  // namespace analytics
