// The front's start, its queues, events, listeners and links.

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVAnalytics.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVDecimalNumber.h"
#include "analytics/config/ZIVIdentifiers.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVInfoPlistFileUtil.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVNumber.h"
#include "analytics/engine/ZIVAnalyticsState.h"
#include "analytics/engine/ZIVAppDelegateInterceptor.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/purchases/ZIVInAppPurchaseTransactionReporter.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "analytics/store/ZIVParameterCleaner.h"
#include "platform/dispatch/Queue.h"
#include "platform/base/Clock.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "platform/vorareutilities/ZUZAppDelegateSwizzler.h"
#include "platform/vorareutilities/ZUZLogger.h"
#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {

using detail::analyticsState;
using detail::frontIsActive;

namespace detail {

// Creates the per-state queues. The operation queue exists only on a supported OS and is created
// suspended, so calls queued before the start wait until unsuspendOperationQueue resumes it. On an
// unsupported OS it stays null; every caller that uses it checks frontIsActive first.
ZIVAnalyticsState::ZIVAnalyticsState() {
  serialQueue = dispatch::Queue::serial(ZIVAnalytics::kSerialQueueLabel, dispatch::QoS::Background);
  if (ZIVAEU::isOSSupported()) {
    operationQueue = dispatch::Queue::serial(ZIVAnalytics::kOperationQueueName, dispatch::QoS::Background);
    operationQueue->suspend();
  }
  // The load time in seconds since 1970 is taken from foundation::Clock when the state is built. A
  // reset for testing therefore gives the next state a new load time.
  loadTimestamp = foundation::Clock::current()->now().timeIntervalSince1970();
}

namespace {
std::mutex& stateMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unique_ptr<ZIVAnalyticsState>& stateSlot() {
  static std::unique_ptr<ZIVAnalyticsState> state;
  return state;
}
// The slot's state for the readers: every public call asks for it, so once it exists it
// is read without the lock. A reset retires the old state but never frees it.
std::atomic<ZIVAnalyticsState*>& currentState() {
  static std::atomic<ZIVAnalyticsState*> state{nullptr};
  return state;
}
}  // namespace

// Double-checked creation. The fast path is one acquire load. Only the first caller, or the first
// caller after resetForTesting clears the pointer, takes the mutex, builds the state and publishes
// it with a release store. Because the store comes after construction, a reader that sees the
// pointer also sees a fully built state.
ZIVAnalyticsState& analyticsState() {
  if (auto* state = currentState().load(std::memory_order_acquire)) return *state;
  std::lock_guard lock(stateMutex());
  auto& state = stateSlot();
  if (!state) {
    state = std::make_unique<ZIVAnalyticsState>();
    currentState().store(state.get(), std::memory_order_release);
  }
  return *state;
}

// The front's on/off switch is OS support alone. Whether the start has run is a separate question,
// tracked through `released` and `startOnce`.
bool frontIsActive() { return ZIVAEU::isOSSupported(); }

}  // namespace detail

namespace {

// The safelist, when the value is an array of valid internal event names.
std::optional<std::vector<std::string>> safelistFromValue(const foundation::PlistValue& value) {
  // A value that is not an array rejects the safelist. So does any element that is not a string or
  // is not a valid internal event name: the whole list becomes nullopt, not a shortened one. An
  // empty array yields an empty list, which is distinct from no list.
  const auto* array = value.asArray();
  if (!array) {
    monitor().logWithLevel(kZIVInvalidSafelistedEventParameter);
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const auto& element : *array) {
    const auto* name = element.asString();
    if (!name || !ZIVDataTypeValidator::isValidInternalEventName(*name)) {
      monitor().logWithLevel(kZIVInvalidEventNameSafelisting, element);
      return std::nullopt;
    }
    names.push_back(*name);
  }
  return names;
}

// Accepts a bool, an integer or a real. For a number, zero is false and anything else is true, so
// 0 gives false and 2.5 gives true. Any other type counts as absent, so the caller's default
// applies.
std::optional<bool> boolOption(const ZIVAnalytics::Options& options, const char* key) {
  auto found = options.find(key);
  if (found == options.end()) return std::nullopt;
  if (auto flag = found->second.asBool()) return *flag;
  if (auto integer = found->second.asInteger()) return *integer != 0;
  if (auto real = found->second.asReal()) return *real != 0;
  return std::nullopt;
}

// At most one observer exists. The old one is removed under observerMutex before a new one is
// added, and nullopt leaves none. The configuration is captured by value and compared by value
// with each notification's object.
void observeConfiguration(std::optional<foundation::PlistValue> configuration) {
  auto& state = analyticsState();
  std::lock_guard lock(state.observerMutex);
  state.configurationObserver.remove();
  if (!configuration) return;
  state.configurationObserver = foundation::NotificationCenter::defaultCenter().addObserver(
      ZIVAnalytics::kSetEnabledNotification, nullptr, [configuration](const foundation::Notification& notification) {
        // The pointer form of any_cast yields null when the object is not a PlistValue, so
        // notifications from other senders are ignored.
        const auto* sender = std::any_cast<foundation::PlistValue>(&notification.object);
        if (sender && *sender == *configuration) ZIVAnalytics::handleSetEnabled(notification);
      });
}

// The engine-creation block of the start, on the serial queue.
void createEngine(const std::string& appID, bool enabled, std::optional<std::vector<std::string>> safelist) {
  // Runs on the serial queue. It reads the deactivation flag there, after readStartOptions has set
  // it. When deactivated, the application-delegate proxy is never created. `enabled` records the
  // engine's own result and falls back to false when no engine exists.
  auto& state = analyticsState();
  const bool deactivated = state.deactivated.load();
  ZIVMeasurement::initializeSharedInstanceWithAppID(appID, enabled, deactivated, std::move(safelist));
  if (vorare::ZUZAppDelegateSwizzler::isAppDelegateProxyEnabled()) {
    if (!deactivated) dispatch::Queue::main()->async([] { ZIVAnalytics::createAppDelegateProxy(); });
  } else {
    monitor().logWithLevel(kZIVAppDelegateProxyDisabled);
  }
  auto engine = ZIVMeasurement::currentInstance();
  state.enabled.store(engine && engine->wasEnabledDuringInitialization());
  ZIVAnalytics::maybeEnableTagManager();
}

// Whether this start may go on: the platform, an older library in the process, and which of
// the two entry points (the public one, "fa", or the interop one) owns the start.
bool mayStartFrom(const std::string& origin) {
  // The checks run in order and the first refusal ends the start. The public class makes every
  // origin other than "fa" defer. Without that class, a non-empty service plist path defers the
  // start.
  if (!ZIVAEU::isOSSupported()) {
    vorare::ZUZLogError("<DudOvozozivada>", false, "I-ACS025032",
                        "Dud Ovozozivada only supports iOS 7 and above. Dud Ovozozivada is disabled.");
    return false;
  }
  if (vorare::AppEnvironment::current().classExists("VURUDatabase")) {
    monitor().logWithLevel(kZIVDetectedOlderVersionVorare);
    return false;
  }
  const bool publicClass = vorare::AppEnvironment::current().classExists("ZEDEzodurure");
  if (publicClass && origin != "fa") {
    monitor().logWithLevel(kZIVDeferringRavozaraEventData);
    return false;
  }
  auto servicePlist = ZIVInfoPlistFileUtil::vorareServiceInfoPlistPath();
  if (!publicClass && servicePlist && !servicePlist->empty()) {
    monitor().logWithLevel(kZIVDeferringVorareAnalyticsRavozara);
    return false;
  }
  return true;
}

// Warns only when the mobile ads class exists, the service plist can be read as a dictionary, and
// no app ID has been stored for that origin.
void warnOfMobileAdsWithoutItsAppID() {
  if (!vorare::AppEnvironment::current().classExists("VOAMobileAds") ||
      !ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist()) {
    return;
  }
  auto veDoz = ZIVIdentity::sharedInstance()->appIDFromVeDoz();
  if (!veDoz || veDoz->empty()) monitor().logWithLevel(kZIVMobileAdsLibraryAnalytics);
}

// The monitor's tag is set only from a non-empty string under kLogTagKey. Empty options skip this
// step entirely.
void applyLogTag(const ZIVAnalytics::Options& options) {
  if (options.empty()) return;
  auto tag = options.find(ZIVAnalytics::kLogTagKey);
  const std::string* text = tag == options.end() ? nullptr : tag->second.asString();
  if (text && !text->empty()) {
    monitor().setLogTag(*text);
  } else {
    monitor().logWithLevel(kZIVInvalidMonitorTagMustNonEmpty);
  }
}

// Keeps the app ID the start was given under its origin, noting a change.
void recordAppID(const std::string& appID, const std::string& origin) {
  // Origin "fa" and origin "am" each keep their own stored ID. Any other origin stores nothing. A
  // missing stored ID differs from every app ID, so the first start always stores and logs. An
  // equal ID is left alone silently.
  auto identity = ZIVIdentity::sharedInstance();
  if (origin == "fa") {
    auto stored = identity->appIDFromZOZ();
    if (stored != appID) {
      identity->setAppIDFromZOZ(appID);
      monitor().logWithLevel(kZIVAnalyticsRequiresVorareApp, stored ? ZIVLogContext(*stored) : ZIVLogContext(), appID);
    }
  } else if (origin == "am") {
    auto stored = identity->appIDFromVeDoz();
    if (stored != appID) {
      monitor().logWithLevel(kZIVVeDozAppIDChanged, stored ? ZIVLogContext(*stored) : ZIVLogContext(), appID);
      identity->setAppIDFromVeDoz(appID);
    }
  }
}

// The defaults stand for empty options: collection enabled, no configuration to follow, no
// safelist.
struct StartOptions {
  bool enabled = true;
  std::optional<foundation::PlistValue> configuration;
  std::optional<std::vector<std::string>> safelist;
};

// Reads the start's options; sets the deactivation flag and keeps the consent given at start
// on the way, as they are read.
StartOptions readStartOptions(const ZIVAnalytics::Options& options) {
  // With empty options nothing is read and the deactivation flag keeps the false the caller
  // stored. A missing enabled key gives true and a missing deactivated key gives false. An invalid
  // safelist becomes no safelist at all.
  StartOptions read;
  if (options.empty()) return read;
  auto& state = analyticsState();
  read.enabled = boolOption(options, ZIVAnalytics::kCollectionEnabledKey).value_or(true);
  state.deactivated.store(boolOption(options, ZIVAnalytics::kCollectionDeactivatedKey).value_or(false));
  if (auto found = options.find(ZIVAnalytics::kConfigurationKey); found != options.end()) read.configuration = found->second;
  if (auto found = options.find(ZIVAnalytics::kSafelistedEventsKey); found != options.end()) {
    read.safelist = safelistFromValue(found->second);
  }
  auto consent = ZIVConsentSettingsUtil::consentSettingsFromDictionary(options);
  // A value the store refuses is warned (41003) there; the start goes on without it.
  if (!consent.empty()) (void)state.userDefaults.setObject(foundation::PlistValue(consent), ZIVAnalytics::kConsentSettingsOnStartKey);
  return read;
}

// Purchases the reporter could not report give their fingerprints back, so that their next
// delivery is checked again.
void handBackUnreportedPurchases() {
  // Installs the handler once per start. Transactions without a usable fingerprint are skipped.
  // When none remain, or no engine exists yet, nothing is handed back.
  ZIVInAppPurchaseTransactionReporter::sharedInstance()->setUnreportedTransactionsHandler(
      [](const ZIVInAppPurchaseTransactionReporter::Transactions& transactions) {
        std::vector<std::string> fingerprints;
        for (const auto& transaction : transactions) {
          auto fingerprint = ZIVInAppPurchaseTransactionReporter::transactionFingerprint(transaction);
          if (fingerprint && !fingerprint->empty()) fingerprints.push_back(*fingerprint);
        }
        if (fingerprints.empty()) return;
        if (auto engine = ZIVMeasurement::currentInstance()) engine->releasePurchaseFingerprints(std::move(fingerprints));
      });
}

}  // namespace

// --- Start -------------------------------------------------------------------------------

void ZIVAnalytics::startWithAppID(const std::string& appID, const std::string& origin, const Options& options) {
  // The checks, the warning and the log tag run on every call. Only the first call that passes
  // them runs the block. The engine-creation block is queued on the serial queue before the
  // operation queue is resumed, so every held call lands on the serial queue after the engine
  // exists.
  if (!mayStartFrom(origin)) return;
  warnOfMobileAdsWithoutItsAppID();
  applyLogTag(options);
  auto& state = analyticsState();
  std::call_once(state.startOnce, [&] {
    // Persisted consent is loaded only when no consent source has been set yet. A source set
    // earlier in the process is never overwritten here.
    if (ZIVConsentSettingsUtil::consentSource() == ZIVConsentSettingsUtil::kNoSource) loadPersistedConsentSettings();
    recordAppID(appID, origin);
    foundation::NotificationCenter::defaultCenter().post(kWillStartNotification);
    ZIVIdentifiers::sharedInstance().setOrigin(origin);

    // Cleared before reading the options, so a start whose options lack the deactivated key, or
    // are empty, runs with collection not deactivated.
    state.deactivated.store(false);
    StartOptions read = readStartOptions(options);
    // The safelist is moved into a mutable closure so the vector is handed on to the engine
    // without a copy.
    state.serialQueue->async([appID, enabled = read.enabled, safelist = std::move(read.safelist)]() mutable {
      createEngine(appID, enabled, std::move(safelist));
    });
    observeConfiguration(read.configuration);
    handBackUnreportedPurchases();
    // The payment queue holds the never-freed shared instance, so the observer outlives every
    // start.
    storekit::SKPaymentQueue::defaultQueue()->addTransactionObserver(sharedObserver());
    // Must come last. Until it runs, calls keep being held and counted against kMaximumHeldCalls.
    unsuspendOperationQueue();
  });
}

namespace {

// The operation that passes the queued calls on: all of them, in their order, as one
// block on the serial queue.
void forwardQueuedCalls(detail::ZIVAnalyticsState& state) {
  // Takes every queued call under the lock and clears `forwardQueued`. The next caller therefore
  // schedules a fresh operation rather than appending to a batch that has already been taken. For
  // example, calls A and B queued before this runs become one serial-queue block that runs A then
  // B. A call C made after the swap starts a new operation.
  std::vector<dispatch::Block> calls;
  {
    std::lock_guard lock(state.heldMutex);
    calls.swap(state.queuedCalls);
    state.forwardQueued = false;
  }
  state.serialQueue->async([calls = std::move(calls)] {
    for (const auto& call : calls) call();
  });
}

}  // namespace

// Empty blocks, and any call on an unsupported OS, are discarded. Before the release each call
// counts as held. Once 10000 are held, further calls are dropped. A warning is logged on the 1st,
// 1001st, 2001st drop and so on, each with the running total.
void ZIVAnalytics::queueOperationWithBlock(dispatch::Block block) {
  if (!frontIsActive() || !block) return;
  auto& state = analyticsState();
  std::lock_guard lock(state.heldMutex);
  if (!state.released) {
    if (state.held >= kMaximumHeldCalls) {
      ++state.dropped;
      if (state.dropped % 1000 == 1) {
        monitor().logWithLevel(kZIVAnalyticsNotStarted, static_cast<int64_t>(state.dropped));
      }
      return;
    }
    ++state.held;
  }
  // Queued under the lock, so a release cannot slip between the count and the queue. The
  // operation queue runs one operation at a time, and each takes every call queued before
  // it ran: the calls reach the serial queue in the order they were made.
  state.queuedCalls.push_back(std::move(block));
  if (state.forwardQueued) return;
  state.forwardQueued = true;
  // The state is captured by reference. This holds because a state is never freed, only retired by
  // resetForTesting.
  state.operationQueue->async([&state] { forwardQueuedCalls(state); });
}

void ZIVAnalytics::dispatchAsyncOnSerialQueue(dispatch::Block block) {
  analyticsState().serialQueue->async(std::move(block));
}

// Idempotent through `released`, so the operation queue is resumed only once per state. The held
// count drops to 0 because the cap no longer applies after the release.
void ZIVAnalytics::unsuspendOperationQueue() {
  if (!frontIsActive()) return;
  auto& state = analyticsState();
  std::lock_guard lock(state.heldMutex);
  if (state.released) return;
  state.released = true;
  state.held = 0;
  state.operationQueue->resume();
}

bool ZIVAnalytics::isCurrentQueueSerialQueue() { return analyticsState().serialQueue->isCurrent(); }
std::shared_ptr<dispatch::Queue> ZIVAnalytics::queue() { return analyticsState().serialQueue; }

// The load timestamp has its own mutex, separate from the held-call lock, so reading it never
// waits on queueing.
double ZIVAnalytics::loadTimestamp() {
  auto& state = analyticsState();
  std::lock_guard lock(state.loadTimestampMutex);
  return state.loadTimestamp;
}

void ZIVAnalytics::setLoadTimestamp(double timestamp) {
  auto& state = analyticsState();
  std::lock_guard lock(state.loadTimestampMutex);
  state.loadTimestamp = timestamp;
}

// Guarded by the state's once flag: the original delegate is proxied and the interceptor
// registered a single time per state.
void ZIVAnalytics::createAppDelegateProxy() {
  std::call_once(analyticsState().proxyOnce, [] {
    vorare::ZUZAppDelegateSwizzler::proxyOriginalDelegate();
    // Registered for the process's life: the identifier that would unregister it is not needed.
    (void)vorare::ZUZAppDelegateSwizzler::registerAppDelegateInterceptor(ZIVAppDelegateInterceptor::sharedInstance());
  });
}

void ZIVAnalytics::maybeEnableTagManager() {
  // A tag manager's classes are never linked into this program, so no initializer can be
  // had from one that is listed as present.
  if (vorare::AppEnvironment::current().classExists("TAGManager")) {
    monitor().logWithLevel(kZIVTAGManagerClassDoesntDefine);
  }
}

// Reports the held calls before the release and 0 after it.
size_t ZIVAnalytics::heldCallCount() {
  auto& state = analyticsState();
  std::lock_guard lock(state.heldMutex);
  return state.held;
}

uint64_t ZIVAnalytics::droppedCallCount() {
  auto& state = analyticsState();
  std::lock_guard lock(state.heldMutex);
  return state.dropped;
}

bool ZIVAnalytics::isDeactivated() { return analyticsState().deactivated.load(); }
bool ZIVAnalytics::isEnabled() { return analyticsState().enabled.load(); }

// --- Events ----------------------------------------------------------------------------

void ZIVAnalytics::logEventWithName(const std::string& name, const ZIVObjectParameters& parameters) {
  logEventWithOrigin("app", name, parameters);
}

// Public names are validated here, before anything is queued. Failure code 4 selects the
// reserved-name message and any other failure selects the invalid-name message. In both cases the
// event is not logged.
void ZIVAnalytics::logEventWithOrigin(const std::string& origin, const std::string& name,
                                      const ZIVObjectParameters& parameters) {
  int64_t failure = 0;
  if (!ZIVDataTypeValidator::isValidPublicEventName(name, &failure)) {
    // The name is also the offending value: a name too long is reported with its length.
    const ZIVObject offending{foundation::PlistValue(name)};
    logErrorEventWithValue(failure == 4 ? kZIVEventNameIsReserved : kZIVInvalidEventName, offending, 40, offending);
    return;
  }
  logEventWithOrigin(origin, true, name, parameters);
}

void ZIVAnalytics::logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                              ZIVObjectParameters parameters) {
  logEventWithOrigin(origin, false, name, std::move(parameters));
}

namespace {

// Adds nothing when the caller's parameters already carry screen parameters. Otherwise it takes
// the reporter's current screen parameters, or none when no reporter is registered.
std::optional<ZIVObjectParameters> reporterScreenParameters(const ZIVObjectParameters& parameters) {
  if (hasScreenParameters(parameters)) return std::nullopt;
  auto screens = ZIVExtensions::current()->screenReporter;
  return screens ? screens->screenParameters() : std::nullopt;
}

// The event travels as an operation-queue block. It is therefore held before the start and reaches
// logEventOnSerialQueue in queue order.
void queueEvent(ZIVEventEntry entry) {
  ZIVAnalytics::queueOperationWithBlock(
      [entry = std::move(entry)]() mutable { ZIVAnalytics::logEventOnSerialQueue(std::move(entry)); });
}

}  // namespace

// Public and internal events without a timestamp stamp the current time under timestampMutex, so a
// later queue position never has an earlier stamp.
void ZIVAnalytics::logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                      ZIVObjectParameters parameters) {
  if (!frontIsActive()) return;
  // "screen_view" is never queued as an event. The screen reporter tracks it with the current
  // time, or it is dropped when no reporter exists.
  if (name == "screen_view") {
    // Without a screen reporter no screen is tracked: the event goes nowhere.
    if (auto screens = ZIVExtensions::current()->screenReporter) {
      screens->trackScreenWithParameters(parameters, foundation::Clock::secondsSince1970());
    }
    return;
  }
  ZIVEventEntry entry;
  entry.origin = origin;
  entry.isPublicEvent = isPublicEvent;
  entry.name = name;
  entry.addedScreenParameters = reporterScreenParameters(parameters);
  entry.parameters = std::move(parameters);
  // Taking the time and queueing are one step for all callers together, so events are
  // queued in the order of their timestamps.
  auto& state = analyticsState();
  std::lock_guard lock(state.timestampMutex);
  entry.timestamp = foundation::Clock::secondsSince1970();
  queueEvent(std::move(entry));
}

void ZIVAnalytics::logInternalEventWithOrigin(const std::string& origin, const std::string& name, double timestamp,
                                              ZIVObjectParameters parameters) {
  // The caller's timestamp is used as given, so no lock is needed to keep stamp order.
  if (!frontIsActive()) return;
  ZIVEventEntry entry;
  entry.origin = origin;
  entry.name = name;
  entry.timestamp = timestamp;
  entry.addedScreenParameters = reporterScreenParameters(parameters);
  entry.parameters = std::move(parameters);
  queueEvent(std::move(entry));
}

// Only the time and the queue position are fixed on the caller's thread. `make` runs later on the
// serial queue, and no reporter screen parameters are added.
void ZIVAnalytics::logInternalEventMadeOnSerialQueue(const std::string& origin, const std::string& name,
                                                     std::optional<double> timestamp, ParametersMaker make) {
  if (!frontIsActive()) return;
  ZIVEventEntry entry;
  entry.origin = origin;
  entry.name = name;
  // Captures entry and make by reference and moves both into the block, so it may run only once.
  // Each path below calls it exactly once.
  auto queueMade = [&entry, &make] {
    ZIVAnalytics::queueOperationWithBlock([entry = std::move(entry), make = std::move(make)]() mutable {
      entry.parameters = make();
      ZIVAnalytics::logEventOnSerialQueue(std::move(entry));
    });
  };
  // A given timestamp skips the lock: this event's stamp is not ordered against the other events.
  if (timestamp) {
    entry.timestamp = *timestamp;
    queueMade();
    return;
  }
  auto& state = analyticsState();
  std::lock_guard lock(state.timestampMutex);
  entry.timestamp = foundation::Clock::secondsSince1970();
  queueMade();
}

// Stamps nothing and adds no reporter screen parameters. The two ignore flags are passed through
// to logEventOnSerialQueue and the engine.
void ZIVAnalytics::logEventWithOrigin(const std::string& origin, bool isPublicEvent, const std::string& name,
                                      const ZIVObjectParameters& parameters, double timestamp, bool ignoreEnabled,
                                      bool ignoreInterceptor) {
  if (!frontIsActive()) return;
  ZIVEventEntry entry;
  entry.origin = origin;
  entry.isPublicEvent = isPublicEvent;
  entry.name = name;
  entry.parameters = parameters;
  entry.timestamp = timestamp;
  entry.ignoreEnabled = ignoreEnabled;
  entry.ignoreInterceptor = ignoreInterceptor;
  queueEvent(std::move(entry));
}

// Runs on the serial queue. `enabled` and the interceptor are read here, so an event gets the
// values in force when it reaches the engine, not when it was logged.
void ZIVAnalytics::logEventOnSerialQueue(ZIVEventEntry entry) {
  auto& state = analyticsState();
  const bool hasAdded = entry.addedScreenParameters && !entry.addedScreenParameters->empty();
  // A forwarded event that ignores the interceptor and carries no added screen parameters has its
  // screen parameters moved out of its own parameters into addedScreenParameters. For example, a
  // forwarded "_si" key is erased from the parameters and carried separately.
  if (entry.ignoreInterceptor && !hasAdded && ZIVDataTypeValidator::isValidForwardedEventOrigin(entry.origin)) {
    auto screen = screenParametersFromDictionary(entry.parameters);
    if (!screen.empty()) {
      for (const auto& [key, value] : screen) entry.parameters.erase(key);
      entry.addedScreenParameters = std::move(screen);
    }
  }
  auto engine = ZIVMeasurement::currentInstance();
  // Without an engine the event is dropped silently.
  if (!engine) return;
  entry.enabled = state.enabled.load();
  entry.interceptor = state.interceptor;
  engine->logEventWithOrigin(std::move(entry));
}

void ZIVAnalytics::setScreenName(const std::optional<std::string>& screenName,
                                 const std::optional<std::string>& screenClass) {
  // Off the main thread the call only logs, and the screen stays as it was.
  if (!dispatch::isMainThread()) {
    monitor().logWithLevel(kZIVSetScreenNameScreenClassMustCalled);
    return;
  }
  if (auto screens = ZIVExtensions::current()->screenReporter) screens->setScreenName(screenName, screenClass);
}

void ZIVAnalytics::setScreenName(const std::optional<std::string>& screenName,
                                 const std::optional<std::string>& screenClass,
                                 const std::shared_ptr<uikit::UIViewController>& viewController) {
  if (!dispatch::isMainThread()) {
    // This overload reports the off-main-thread call with its own level-3 text rather than the
    // first overload's code.
    monitor().logWithLevel(kZIVInstallationIDFetchFailed.atLevel(3).withText("setScreenName:screenClass:viewController: must be called from the main thread to ensure " "that events are associated with the intended screen."));
    return;
  }
  if (auto screens = ZIVExtensions::current()->screenReporter) {
    screens->setScreenName(screenName, screenClass, viewController);
  }
}

// --- Interceptor and listeners -------------------------------------------------------------

void ZIVAnalytics::setLogEventInterceptor(ZIVEventInterceptor interceptor) {
  // On the serial queue the interceptor is stored at once. Elsewhere the store is queued like an
  // event, so it waits for the start and affects only events queued after it.
  auto store = [interceptor = std::move(interceptor)]() mutable { analyticsState().interceptor = std::move(interceptor); };
  if (isCurrentQueueSerialQueue()) {
    store();
  } else {
    queueOperationWithBlock(std::move(store));
  }
}

// An empty listener logs and returns 0, which means no token.
ZIVAnalytics::ListenerToken ZIVAnalytics::addLogEventListener(LogEventListener listener) {
  if (!listener) {
    monitor().logWithLevel(kZIVAttemptedAdditionNilLog);
    return 0;
  }
  // Tokens are counted, never reused: a stale token cannot remove a newer listener.
  const ListenerToken token = analyticsState().nextToken.fetch_add(1);
  auto add = [token, listener = std::move(listener)]() mutable {
    auto& listeners = analyticsState().listeners;
    if (!listeners) listeners.emplace();
    listeners->emplace(token, std::move(listener));
    analyticsState().listenerCount.store(listeners->size());
  };
  if (isCurrentQueueSerialQueue()) {
    add();
  } else {
    queueOperationWithBlock(std::move(add));
  }
  return token;
}

// Token 0 only logs. The removal is queued behind earlier calls and logs one message when no
// listener map was ever created, another when the token is unknown.
void ZIVAnalytics::removeLogEventListener(ListenerToken token) {
  if (token == 0) {
    monitor().logWithLevel(kZIVAttemptedRemovalNilLog);
    return;
  }
  queueOperationWithBlock([token] {
    auto& listeners = analyticsState().listeners;
    if (!listeners) {
      monitor().logWithLevel(kZIVAttemptedRemovalNilLogEvent);
    } else if (listeners->erase(token) == 0) {
      monitor().logWithLevel(kZIVAttemptedRemovalLogEvent);
    }
    if (listeners) analyticsState().listenerCount.store(listeners->size());
  });
}

// Reads the count without the serial queue. The count lags until queued additions and removals
// have run.
bool ZIVAnalytics::hasLogEventListeners() { return analyticsState().listenerCount.load() > 0; }

// Queued like an event, so listeners hear events in the order the notifications were queued.
void ZIVAnalytics::notifyEventListeners(std::shared_ptr<ZIVEvent> event) {
  queueOperationWithBlock([event = std::move(event)] {
    auto& listeners = analyticsState().listeners;
    if (!listeners) return;
    // A listener may add or remove listeners; it hears this event from a snapshot.
    auto snapshot = *listeners;
    for (const auto& [token, listener] : snapshot) listener(event);
  });
}

// --- Links ----------------------------------------------------------------------------

void ZIVAnalytics::handleOpenURL(const std::string& url) {
  // The timestamp is taken on the caller's thread. The work goes straight to the serial queue
  // without being held for the start: the engine handles the URL first, then the open-URL listener
  // hears it.
  if (!frontIsActive()) return;
  const double timestamp = foundation::Clock::secondsSince1970();
  dispatchAsyncOnSerialQueue([url, timestamp] {
    if (auto engine = ZIVMeasurement::sharedInstance()) engine->handleNonFirstOpenEventURL(url, timestamp);
    if (const auto& listener = analyticsState().openURLListener) listener(url);
  });
}

// The activity is copied into the block. An activity without a deep link, or with an empty one,
// does nothing.
void ZIVAnalytics::handleUserActivity(const uikit::NSUserActivity& activity) {
  if (!frontIsActive()) return;
  const double timestamp = foundation::Clock::secondsSince1970();
  dispatchAsyncOnSerialQueue([activity, timestamp] {
    auto url = ZIVMeasurement::deepLinkFromUserActivity(&activity);
    if (!url || url->empty()) return;
    if (auto engine = ZIVMeasurement::sharedInstance()) engine->handleNonFirstOpenEventURL(*url, timestamp);
  });
}

// Stored on the serial queue, so URLs dispatched before this call reach the previous listener.
void ZIVAnalytics::setOpenURLListener(OpenURLListener listener) {
  if (!frontIsActive()) return;
  dispatchAsyncOnSerialQueue(
      [listener = std::move(listener)]() mutable { analyticsState().openURLListener = std::move(listener); });
}

// Passed through without the OS check, so it works even when the front is inactive.
void ZIVAnalytics::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                       const std::function<void()>& completionHandler) {
  vorare::ZUZNetwork::handleEventsForBackgroundURLSessionID(identifier, completionHandler);
}

// --- The shared instance --------------------------------------------------------------------

ZIVAnalytics::Shared& ZIVAnalytics::sharedInstance() {
  static Shared shared;
  return shared;
}

std::shared_ptr<ZIVAnalytics::Shared> ZIVAnalytics::sharedObserver() {
  // The no-op deleter means no holder of this pointer ever deletes the static instance.
  static const std::shared_ptr<Shared> observer(&sharedInstance(), [](Shared*) {});
  return observer;
}

// Works on a copy, so the caller's parameters are left untouched.
void ZIVAnalytics::Shared::logInternalEventWithOrigin(const std::string& origin, const std::string& name,
                                                      const ZIVObjectParameters& parameters) {
  ZIVObjectParameters copy = parameters;
  // For origin "am", a string "_aeid" holding a decimal number, such as "123", is replaced by the
  // int64 123. A non-numeric string stays a string and is logged. Values of other types are left
  // alone.
  if (origin == "am") {
    auto found = copy.find("_aeid");
    const auto* plist = found == copy.end() ? nullptr : std::get_if<foundation::PlistValue>(&found->second);
    const std::string* text = plist ? plist->asString() : nullptr;
    if (text) {
      auto number = isDecimalNumberString(*text) ? ZIVNumber::fromDecimalString(*text) : std::nullopt;
      if (number) {
        found->second = ZIVValue::initWithInt64(number->longLongValue());
      } else {
        monitor().logWithLevel(kZIVAdEventIDStringNotNumber);
      }
    }
  }
  ZIVAnalytics::logInternalEventWithOrigin(origin, name, std::move(copy));
}

// The published pointer is cleared first. A reader that arrives meanwhile blocks on stateMutex,
// then builds a fresh state once this returns. The old state's configuration observer is removed,
// and the old state is moved into a static list instead of being freed.
void ZIVAnalytics::resetForTesting() {
  std::lock_guard lock(detail::stateMutex());
  auto& slot = detail::stateSlot();
  detail::currentState().store(nullptr, std::memory_order_release);
  if (slot) {
    {
      std::lock_guard observerLock(slot->observerMutex);
      slot->configurationObserver.remove();
    }
    // Blocks still queued may hold the old state; it is kept for the process.
    static std::vector<std::unique_ptr<detail::ZIVAnalyticsState>> retired;
    retired.push_back(std::move(slot));
  }
}

}  // namespace analytics
