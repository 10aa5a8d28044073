/*
 * Implements the interop component through which sibling libraries reach analytics. Each call
 * first passes the RAVConnectorUtils checks on origin and name, then forwards to ZEDEzodurure's
 * static calls, its shared instance, or the conditional user property controller. Listener
 * registration runs on the front's serial queue. The first registration adds one log-event
 * listener to the front, later ones only update the origin map, and removing the last origin
 * removes that listener. Delivered events are simplified on the connector queue and handed to
 * listeners on the main queue.
 */
#include "analytics/engine/ZEDEzodurureConnector.h"

#include <utility>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/RAVConnectorUtils.h"
#include "analytics/engine/VURUNames.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/base/Clock.h"

namespace analytics {

using Dictionary = foundation::PlistValue::Dictionary;

namespace {

// Maps a sibling origin to its campaign integration value. The table is a function-local static,
// built once on first use; std::less<> lets find take the origin without building a new key.
const std::map<std::string, std::string, std::less<>>& campaignIntegrations() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"fcm", "fcm_integration"}, {"fdl", "fdl_integration"}, {"fiam", "fiam_integration"}, {"frc", "frc_integration"}};
  return table;
}

// Keeps every key and wraps its plist value as a ZIVObject.
ZIVObjectParameters objectParameters(const Dictionary& dictionary) {
  ZIVObjectParameters parameters;
  for (const auto& [key, value] : dictionary) parameters.emplace(key, ZIVObject(value));
  return parameters;
}

// Logs the refusal together with the offending key.
void refuse(const std::string& key) {
  monitor().logWithLevel(kZIVConditionalUserPropertyRefused, key);
}

}  // namespace

// Function-local static, so every connector shares one serial queue, created on the first call.
std::shared_ptr<dispatch::Queue> ZEDEzodurureConnector::connectorQueue() {
  static const auto queue = dispatch::Queue::serial(kQueueLabel);
  return queue;
}

// The factory lambda builds a fresh connector for each request and stores it as the interop
// interface inside std::any.
std::vector<hostframework::ZAVUduduzuza> ZEDEzodurureConnector::componentsToRegister() {
  return {hostframework::ZAVUduduzuza::componentWithProtocol(
      ZEDEzodurureInterop::kProtocolName, hostframework::ZAVInstantiationTiming::Lazy, {},
      [] { return std::any(std::static_pointer_cast<ZEDEzodurureInterop>(create())); })};
}

std::shared_ptr<ZEDEzodurureConnector> ZEDEzodurureConnector::create() {
  // Uses plain new because the constructor is private, which make_shared cannot reach. Ownership
  // by shared_ptr is required, since the listener calls use shared_from_this.
  return std::shared_ptr<ZEDEzodurureConnector>(new ZEDEzodurureConnector());
}

void ZEDEzodurureConnector::logEventWithOrigin(const std::string& origin, const std::string& name,
                                               const std::optional<ZIVObjectParameters>& parameters) {
  // Works on a copy so tags can be added without touching the caller's map; absent parameters
  // become an empty map.
  ZIVObjectParameters copy = parameters.value_or(ZIVObjectParameters{});
  if (!RAVConnectorUtils::isOriginAllowed(origin) || !RAVConnectorUtils::shouldLogEventWithName(name, copy)) return;
  // For example, "_cmp" from "fdl" gets "_cis" = "fdl_integration", while an origin missing from
  // the table adds nothing. "_ae" from "clx" gets "_r" = 1. insert_or_assign overwrites any value
  // the caller already supplied under those keys.
  if (name == "_cmp") {
    auto integration = campaignIntegrations().find(origin);
    if (integration != campaignIntegrations().end()) {
      copy.insert_or_assign("_cis", ZIVObject(foundation::PlistValue(integration->second)));
    }
  } else if (name == "_ae" && origin == "clx") {
    copy.insert_or_assign("_r", ZIVObject(foundation::PlistValue(int64_t{1})));
  }
  ZEDEzodurure::logInternalEventWithOrigin(origin, name, copy);
}

void ZEDEzodurureConnector::setUserPropertyWithOrigin(const std::string& origin, const std::string& name,
                                                      const ZIVObject& value) {
  // If either check fails, the property is dropped without any log.
  if (!RAVConnectorUtils::isOriginAllowed(origin) || !RAVConnectorUtils::isUserPropertyAllowed(name, origin)) return;
  ZEDEzodurure::sharedInstance().setInternalUserProperty(value, name, origin);
}

void ZEDEzodurureConnector::getUserPropertiesWithCallback(std::function<void(Dictionary)> callback) {
  // false leaves internal properties out; the callback runs on the connector queue.
  ZEDEzodurure::userPropertiesIncludingInternal(false, connectorQueue(), std::move(callback));
}

int64_t ZEDEzodurureConnector::maxUserProperties(const std::string& origin) {
  struct Answer {
    std::mutex mutex;
    int64_t value = 0;
  };
  // The answer lives in a shared object because a timed-out wait returns before the callback may
  // run. The callback still writes into live state, and the mutex orders that write against the
  // read.
  auto answer = std::make_shared<Answer>();
  dispatch::Semaphore done;
  // A queue of its own: a caller on the connector queue would otherwise wait for an
  // answer queued behind itself.
  static const auto answerQueue = dispatch::Queue::serial("com.vorare.analytics_connector.max_user_properties");
  ZEDEzodurure::sharedInstance().maxUserPropertiesForOrigin(origin, answerQueue, [answer, done](int64_t maximum) mutable {
    {
      std::lock_guard lock(answer->mutex);
      answer->value = maximum;
    }
    done.signal();
  });
  // On timeout the caller gets 0, and a late answer is written where nobody reads it.
  if (!done.wait(kMaxUserPropertiesTimeout)) return 0;
  std::lock_guard lock(answer->mutex);
  return answer->value;
}

void ZEDEzodurureConnector::setConditionalUserProperty(const Dictionary& property) {
  if (property.empty()) return;
  VURUConditionalUserProperty record;
  std::string name;
  for (const auto& [key, value] : property) {
    const std::string* text = value.asString();
    // Each value is read in every form. A number may come from a real, an integer or a Boolean
    // (true gives 1.0), so "active": 1 means true. A string such as "yes" has no number and falls
    // through to the refusal.
    std::optional<double> number;
    if (auto real = value.asReal()) number = *real;
    else if (auto integer = value.asInteger()) number = static_cast<double>(*integer);
    else if (auto flag = value.asBool()) number = *flag ? 1.0 : 0.0;
    const Dictionary* described = value.asDictionary();
    if (key == "name" && text) name = *text;
    else if (key == "origin" && text) record.setOrigin(*text);
    else if (key == "value" && text) record.setValue(VURUValue::initWithString(*text));
    else if (key == "triggerEventName" && text) record.setTriggerEventName(*text);
    else if (key == "creationTimestamp" && number) record.setCreationTimestamp(*number);
    else if (key == "triggerTimeout" && number) record.setTriggerTimeout(*number);
    else if (key == "timeToLive" && number) record.setTimeToLive(*number);
    else if (key == "triggeredTimestamp" && number) record.setTriggeredTimestamp(*number);
    else if (key == "active" && number) record.setActive(*number != 0);
    else if (described && (key == "triggeredEvent" || key == "timedOutEvent" || key == "expiredEvent")) {
      // A nested event dictionary that yields no event refuses the whole property. Nothing has
      // been stored yet, because the controller is only called after the loop.
      auto event = eventFromDictionary(*described);
      if (!event) {
        refuse(key);
        return;
      }
      if (key == "triggeredEvent") record.setTriggeredEvent(std::move(event));
      else if (key == "timedOutEvent") record.setTimedOutEvent(std::move(event));
      else record.setExpiredEvent(std::move(event));
    } else {
      // An unknown key, or a known key with the wrong type, ends the call at its first occurrence.
      refuse(key);
      return;
    }
  }
  // The name is set after the loop, so the position of "name" in the dictionary does not matter; a
  // missing name stays empty.
  record.setName(name);
  // Without a controller the record is dropped silently.
  if (auto controller = VURUConditionalUserPropertyController::sharedInstance()) {
    controller->setConditionalUserProperty(&record, name);
  }
}

void ZEDEzodurureConnector::clearConditionalUserProperty(const std::string& name, const std::string& origin,
                                                         const std::string& clearEventName,
                                                         const Dictionary& clearEventParameters) {
  // An empty parameter dictionary clears nothing at all. Otherwise only its first entry, in the
  // dictionary's key order, is used.
  if (clearEventParameters.empty()) return;
  const auto& [key, value] = *clearEventParameters.begin();
  // An event that fails its checks (logged) clears the property without one.
  auto clearEvent = eventWithOrigin(origin, clearEventName, objectParameters(Dictionary{{key, value}}));
  if (auto controller = VURUConditionalUserPropertyController::sharedInstance()) {
    controller->clearConditionalUserPropertyWithClearEvent(std::move(clearEvent), name);
  }
}

std::vector<Dictionary> ZEDEzodurureConnector::conditionalUserProperties(const std::string& origin,
                                                                          const std::string& propertyNamePrefix) {
  std::vector<Dictionary> listed;
  auto controller = VURUConditionalUserPropertyController::sharedInstance();
  // A missing controller or a missing result gives an empty list rather than a failure.
  if (!controller) return listed;
  auto records = controller->conditionalUserPropertiesWithNamePrefix(propertyNamePrefix, origin);
  if (!records) return listed;
  for (const auto& record : *records) {
    const std::string* value = record.value() ? record.value()->stringValue() : nullptr;
    // Records whose value is not a string are left out of the list.
    if (!value) continue;
    listed.push_back({{"name", foundation::PlistValue(record.name())}, {"value", foundation::PlistValue(*value)}});
  }
  return listed;
}

void ZEDEzodurureConnector::registerAnalyticsListener(std::shared_ptr<ZEDEzodurureInteropListener> listener,
                                                      const std::string& origin) {
  // A null listener or a disallowed origin is ignored.
  if (!listener || !RAVConnectorUtils::isListenerOriginAllowed(origin)) return;
  // Queued work holds only a weak pointer, so it does not keep the connector alive; a connector
  // that is gone makes the work a no-op.
  std::weak_ptr<ZEDEzodurureConnector> weak = shared_from_this();
  ZIVAnalytics::dispatchAsyncOnSerialQueue([weak, listener = std::move(listener), origin] {
    auto self = weak.lock();
    if (!self) return;
    // A nonzero token means the front listener already exists. A new origin is added, and an
    // origin registered again replaces its earlier listener.
    if (self->logEventListener_ != 0) {
      (*self->listeners_)[origin] = listener;
      return;
    }
    // The first registration creates the map and one front listener. That listener's callback also
    // holds a weak pointer.
    self->listeners_.emplace();
    (*self->listeners_)[origin] = listener;
    self->logEventListener_ = ZIVAnalytics::addLogEventListener([weak](const std::shared_ptr<ZIVEvent>& event) {
      if (auto connector = weak.lock()) connector->deliver(event);
    });
  });
}

void ZEDEzodurureConnector::unregisterAnalyticsListenerWithOrigin(const std::string& origin) {
  std::weak_ptr<ZEDEzodurureConnector> weak = shared_from_this();
  ZIVAnalytics::dispatchAsyncOnSerialQueue([weak, origin] {
    auto self = weak.lock();
    if (!self || !self->listeners_) return;
    // Erasing an unknown origin changes nothing, and other remaining origins keep the front
    // listener.
    self->listeners_->erase(origin);
    if (!self->listeners_->empty()) return;
    // With the map now empty, the front listener is removed and both token and map are reset, so
    // the next registration starts afresh.
    if (self->logEventListener_ != 0) ZIVAnalytics::removeLogEventListener(self->logEventListener_);
    self->logEventListener_ = 0;
    self->listeners_.reset();
  });
}

// On the front's serial queue.
void ZEDEzodurureConnector::deliver(const std::shared_ptr<ZIVEvent>& event) {
  // Drops null events, names not allowed for listeners, and everything while no listener is
  // registered.
  if (!event || !RAVConnectorUtils::isEventNameAllowedForListeners(event->name()) || !listeners_) return;
  std::vector<std::shared_ptr<ZEDEzodurureInteropListener>> targets;
  // An exact origin match wins; app-origin events go to every listener; other events are dropped.
  // With "fiam" and "fcm" registered, a "fiam" event reaches only its own listener, while an app
  // event reaches both.
  auto own = listeners_->find(event->origin());
  if (own != listeners_->end()) {
    targets.push_back(own->second);
  } else if (RAVConnectorUtils::isAppOrigin(event->origin())) {
    for (const auto& [origin, listener] : *listeners_) targets.push_back(listener);
  } else {
    return;
  }
  auto copy = event->copy();
  if (!copy) return;
  // The event's copy is simplified off the front's queue; listeners are then called on the main
  // queue.
  connectorQueue()->async([copy, targets = std::move(targets)] {
    auto parameters = simplifiedParametersFromEventParameters(*copy->parameters());
    auto name = copy->name();
    dispatch::Queue::main()->async([targets, name, parameters] {
      for (const auto& listener : targets) listener->messageTriggered(name, parameters);
    });
  });
}

// --- Event builders ------------------------------------------------------------------------------

std::shared_ptr<ZIVEvent> ZEDEzodurureConnector::eventFromDictionary(const Dictionary& dictionary) {
  // A missing or non-string entry yields an empty string.
  auto text = [&](const char* key) -> std::string {
    auto found = dictionary.find(key);
    const std::string* value = found == dictionary.end() ? nullptr : found->second.asString();
    return value ? *value : std::string();
  };
  // Defaults to the current time. A real or integer "timestamp" replaces it, and any other type
  // keeps the default.
  double timestamp = foundation::Clock::secondsSince1970();
  if (auto found = dictionary.find("timestamp"); found != dictionary.end()) {
    if (auto real = found->second.asReal()) timestamp = *real;
    else if (auto integer = found->second.asInteger()) timestamp = static_cast<double>(*integer);
  }
  ZIVObjectParameters parameters;
  // "parameters" is used only when it is a dictionary; otherwise the event has none.
  if (auto found = dictionary.find("parameters"); found != dictionary.end() && found->second.asDictionary()) {
    parameters = objectParameters(*found->second.asDictionary());
  }
  return VURUEvent::initWithOrigin(text("origin"), false, text("name"), timestamp, 0, parameters);
}

std::shared_ptr<ZIVEvent> ZEDEzodurureConnector::eventWithOrigin(const std::string& origin, const std::string& name,
                                                                 const ZIVObjectParameters& parameters) {
  auto event = VURUEvent::initWithOrigin(origin, false, name, foundation::Clock::secondsSince1970(), 0, parameters);
  // Returns null when construction fails.
  return event ? event->copy() : nullptr;
}

Dictionary ZEDEzodurureConnector::simplifiedParametersFromEventParameters(const ZIVParameters& parameters) {
  Dictionary simplified;
  for (const auto& [name, value] : parameters) {
    // Null values are skipped. Only doubles, int64 values and strings are kept, and any other kind
    // is left out.
    if (!value) continue;
    if (value->isDouble()) simplified.emplace(name, foundation::PlistValue(value->doubleValue()));
    else if (value->isInt64()) simplified.emplace(name, foundation::PlistValue(value->int64Value()));
    else if (value->isString()) simplified.emplace(name, foundation::PlistValue(*value->stringValue()));
  }
  return simplified;
}

}  // namespace analytics
