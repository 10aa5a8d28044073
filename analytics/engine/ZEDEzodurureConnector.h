#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVValue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/hostframework/ZAVUduduzuza.h"

namespace analytics {

// Hears the events of one sibling library's origin (or of the app), on the main queue.
class ZEDEzodurureInteropListener {
 public:
  virtual ~ZEDEzodurureInteropListener() = default;
  virtual void messageTriggered(const std::string& name, const foundation::PlistValue::Dictionary& parameters) = 0;
};

// What other libraries of the host ask of analytics.
class ZEDEzodurureInterop {
 public:
  static constexpr const char* kProtocolName = "ZEDEzodurureInterop";

  virtual ~ZEDEzodurureInterop() = default;
  virtual void logEventWithOrigin(const std::string& origin, const std::string& name,
                                  const std::optional<ZIVObjectParameters>& parameters) = 0;
  virtual void setUserPropertyWithOrigin(const std::string& origin, const std::string& name,
                                         const ZIVObject& value) = 0;
  virtual void getUserPropertiesWithCallback(std::function<void(foundation::PlistValue::Dictionary)> callback) = 0;
  virtual int64_t maxUserProperties(const std::string& origin) = 0;
  virtual void setConditionalUserProperty(const foundation::PlistValue::Dictionary& property) = 0;
  virtual void clearConditionalUserProperty(const std::string& name, const std::string& origin,
                                            const std::string& clearEventName,
                                            const foundation::PlistValue::Dictionary& clearEventParameters) = 0;
  virtual std::vector<foundation::PlistValue::Dictionary> conditionalUserProperties(
      const std::string& origin, const std::string& propertyNamePrefix) = 0;
  virtual void registerAnalyticsListener(std::shared_ptr<ZEDEzodurureInteropListener> listener,
                                         const std::string& origin) = 0;
  virtual void unregisterAnalyticsListenerWithOrigin(const std::string& origin) = 0;
};

// The interop component of the analytics library: sibling libraries log events under
// their own origin, set user properties, manage conditional user properties and listen
// to events, within what RAVConnectorUtils admits. Listener state lives on the front's
// serial queue only; parameters are simplified on the connector queue
// "com.vorare.analytics_connector.queue" and listeners are called on the main queue.
// Handled through std::shared_ptr; thread-safe.
class ZEDEzodurureConnector : public ZEDEzodurureInterop,
                              public std::enable_shared_from_this<ZEDEzodurureConnector> {
 public:
  static constexpr const char* kLibraryName = "vova-zuruvader";
  static constexpr const char* kLibraryVersion = "7.3.0";
  static constexpr const char* kQueueLabel = "com.vorare.analytics_connector.queue";
  // How long maxUserProperties waits for its answer.
  static constexpr double kMaxUserPropertiesTimeout = 10;

  // The shared connector queue.
  static std::shared_ptr<dispatch::Queue> connectorQueue();
  // The one component: protocol "ZEDEzodurureInterop", lazy, no dependencies, a new
  // connector per request.
  static std::vector<hostframework::ZAVUduduzuza> componentsToRegister();

  static std::shared_ptr<ZEDEzodurureConnector> create();

  void logEventWithOrigin(const std::string& origin, const std::string& name,
                          const std::optional<ZIVObjectParameters>& parameters) override;
  void setUserPropertyWithOrigin(const std::string& origin, const std::string& name, const ZIVObject& value) override;
  // Public properties only, answered on the connector queue.
  void getUserPropertiesWithCallback(std::function<void(foundation::PlistValue::Dictionary)> callback) override;
  // Waits at most kMaxUserPropertiesTimeout for the answer (0 without one). The answer
  // arrives on a private queue, so the call works from the connector queue too.
  int64_t maxUserProperties(const std::string& origin) override;
  // Known keys with the right types only: "name", "origin" (strings), "value" (string,
  // stored as such), "creationTimestamp", "triggerTimeout", "timeToLive",
  // "triggeredTimestamp" (numbers), "active" (Boolean or number), "triggerEventName"
  // (string), "triggeredEvent", "timedOutEvent", "expiredEvent" (event dictionaries with
  // at least an origin and a name). Anything else refuses the whole property (3/kZIVConditionalUserPropertyRefused).
  void setConditionalUserProperty(const foundation::PlistValue::Dictionary& property) override;
  // Names the property by `name`; the clear event carries the first entry of the
  // parameters. Nothing without parameters.
  void clearConditionalUserProperty(const std::string& name, const std::string& origin,
                                    const std::string& clearEventName,
                                    const foundation::PlistValue::Dictionary& clearEventParameters) override;
  std::vector<foundation::PlistValue::Dictionary> conditionalUserProperties(
      const std::string& origin, const std::string& propertyNamePrefix) override;
  void registerAnalyticsListener(std::shared_ptr<ZEDEzodurureInteropListener> listener,
                                 const std::string& origin) override;
  void unregisterAnalyticsListenerWithOrigin(const std::string& origin) override;

  // --- Event builders.
  // "origin", "name", "timestamp" (now when absent) and "parameters" of a dictionary.
  [[nodiscard]] static std::shared_ptr<ZIVEvent> eventFromDictionary(
      const foundation::PlistValue::Dictionary& dictionary);
  [[nodiscard]] static std::shared_ptr<ZIVEvent> eventWithOrigin(const std::string& origin, const std::string& name,
                                                                 const ZIVObjectParameters& parameters);
  // Numbers and strings as they are; values as numbers or strings; arrays left out.
  static foundation::PlistValue::Dictionary simplifiedParametersFromEventParameters(const ZIVParameters& parameters);

  // The front token while a listener is registered, else 0 (read on the serial queue).
  ZIVAnalytics::ListenerToken logEventListenerToken() const { return logEventListener_; }

 private:
  ZEDEzodurureConnector() = default;
  void deliver(const std::shared_ptr<ZIVEvent>& event);

  // Front serial queue only.
  ZIVAnalytics::ListenerToken logEventListener_ = 0;
  std::optional<std::map<std::string, std::shared_ptr<ZEDEzodurureInteropListener>>> listeners_;
};

}  // namespace analytics
