/*
 * Runs the process's monitor. A mutex-guarded slot that is never freed holds the shared instance,
 * which initWithLogLevel builds and then starts, since start needs the object already owned by a
 * shared_ptr. start queues the health record's migration and load ahead of any other work on the
 * serial queue, then reads the developer switches. logWithLevel decides on the caller's thread and
 * queues console lines and record updates onto that same queue, so monitoringSampledData_ is
 * touched only there, and the sync calls block on it. The health record lives in its own
 * preference suite and is moved out of the standard store by a resumable three-state migration.
 */
#include "analytics/config/ZIVMonitor.h"

#include <algorithm>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVLibraryVersion.h"
#include "analytics/config/ZIVLogCodes.h"
#include "platform/vorareutilities/ZUZLogger.h"

namespace analytics {

namespace {

// Guards only the slot's shared_ptr, so two threads calling shared() for the first time together
// still build one monitor.
std::mutex gMonitorMutex;
// Never destroyed: components log from other static destructors and exit handlers.
std::shared_ptr<ZIVMonitor>& monitorSlot() {
  static auto* slot = new std::shared_ptr<ZIVMonitor>();
  return *slot;
}

// True when any of the names equals a whole argument exactly; for arguments {"-v",
// "-RAVDebugEnabled"} and names {"-RAVDebugDisabled", "-RAVDebugEnabled"} it returns true, while
// "-RAVDebugEnabledX" would match neither.
bool contains(const std::vector<std::string>& arguments, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
  });
}

}  // namespace

// Same as initWithLogLevel with level 6 (kDefaultLogLevel) and a fresh console sink.
std::shared_ptr<ZIVMonitor> ZIVMonitor::initWithLibraryVersion(int64_t libraryVersion,
                                                               ZIVMonitorEnvironment environment) {
  return initWithLogLevel(kDefaultLogLevel, std::make_shared<ZIVASLLogger>(), libraryVersion,
                          std::move(environment));
}

std::shared_ptr<ZIVMonitor> ZIVMonitor::initWithLogLevel(int64_t logLevel,
                                                         std::shared_ptr<ZIVASLLogger> logger,
                                                         int64_t libraryVersion,
                                                         ZIVMonitorEnvironment environment) {
  // Built with new because the constructor is protected; start runs only after the shared_ptr owns
  // the object, because weak_from_this is empty inside the constructor and the queued load would
  // then do nothing.
  std::shared_ptr<ZIVMonitor> monitor(
      new ZIVMonitor(logLevel, std::move(logger), libraryVersion, std::move(environment)));
  monitor->start();
  return monitor;
}

std::shared_ptr<ZIVMonitor> ZIVMonitor::shared() {
  std::lock_guard lock(gMonitorMutex);
  auto& slot = monitorSlot();
  // Created under the lock; while starting, the new monitor logs through itself directly, not back
  // through shared().
  if (!slot) slot = initWithLibraryVersion(kZIVLibraryVersion);
  return slot;
}

// The previous monitor is released here; its queued closures hold it weakly and skip their work
// once no strong reference is left.
void ZIVMonitor::setShared(std::shared_ptr<ZIVMonitor> monitor) {
  std::lock_guard lock(gMonitorMutex);
  monitorSlot() = std::move(monitor);
}

// A null sink is replaced by a default one, so logger_ is never null when the queue uses it; the
// suite store is opened under kMonitorSuiteName.
ZIVMonitor::ZIVMonitor(int64_t logLevel, std::shared_ptr<ZIVASLLogger> logger,
                       int64_t libraryVersion, ZIVMonitorEnvironment environment)
    : logLevel_(logLevel),
      logger_(logger ? std::move(logger) : std::make_shared<ZIVASLLogger>()),
      monitorQueue_(dispatch::Queue::serial("ZIVMonitorQueue", dispatch::QoS::Background)),
      libraryVersion_(libraryVersion),
      monitorUserDefaults_(kMonitorSuiteName),
      environment_(std::move(environment)) {}

void ZIVMonitor::start() {
  // Queued before anything can be inserted, so insertions always see the loaded record.
  std::weak_ptr<ZIVMonitor> weak = weak_from_this();
  monitorQueue_->async([weak] {
    if (auto self = weak.lock()) {
      self->migrateMonitorDataOnMonitorQueue();
      self->loadMonitoringDataFromUserDefaultsOnMonitorQueue();
    }
  });
  // A missing isFAS function counts as not from the store; a store install keeps the constructed
  // level and never defers to the host framework.
  if (environment_.isFAS && environment_.isFAS()) return;
  applySwitches();
}

void ZIVMonitor::applySwitches() {
  std::vector<std::string> arguments =
      environment_.launchArguments ? environment_.launchArguments() : std::vector<std::string>();
  bool hostFrameworkPresent =
      environment_.classExists && environment_.classExists("RAVConfiguration");
  // Set before any switch is applied, so the level changes below already leave the logging library
  // alone when deferring; both a -RAVDebug argument and the class are needed.
  deferToFIRLogger_.store(contains(arguments, {"-RAVDebugDisabled", "-RAVDebugEnabled"}) &&
                          hostFrameworkPresent);

  auto& standard = ZIVUserDefaults::standardUserDefaults();
  // Disabling wins: with both -RAVDebugDisabled and -RAVDebugEnabled debug mode goes off; with
  // neither argument nor stored flag nothing is called, and no level changes or line is logged.
  if (contains(arguments, {"-noZIVAnalyticsDebugEnabled", "-noZEDEzodurureDebugEnabled",
                           "-RAVDebugDisabled"})) {
    setDebugModeEnabled(false);
  } else if (standard.boolForKey(kDebugModeKey) ||
             contains(arguments, {"-ZIVAnalyticsDebugEnabled", "-ZEDEzodurureDebugEnabled",
                                  "-RAVDebugEnabled"})) {
    setDebugModeEnabled(true);
  }

  // Applied after debug mode because turning verbose logging off restores a level chosen from
  // debugModeEnabled_.
  if (contains(arguments,
               {"-ZIVAnalyticsVerboseLoggingDisabled", "-ZEDEzodurureVerboseLoggingDisabled"})) {
    setVerboseLoggingEnabled(false);
  } else if (standard.boolForKey(kVerboseLoggingKey) ||
             contains(arguments, {"-ZIVAnalyticsVerboseLoggingEnabled",
                                  "-ZEDEzodurureVerboseLoggingEnabled"})) {
    setVerboseLoggingEnabled(true);
  }
}

void ZIVMonitor::setLibraryLevel(int64_t level) {
  // When deferring, only the monitor's own logLevel_ changes.
  if (!deferToFIRLogger_.load()) vorare::ZUZSetLoggerLevel(static_cast<int>(level));
}

void ZIVMonitor::setDebugModeEnabled(bool enabled) {
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  // Enabling from a store install falls into the off branch, which also removes any stored flag.
  if (enabled && !(environment_.isFAS && environment_.isFAS())) {
    logLevel_.store(7);
    setLibraryLevel(vorare::kZUZLoggerLevelDebug);
    (void)standard.setObject(foundation::PlistValue(true), kDebugModeKey);  // a Boolean always stores
    logWithLevel(kZIVDebugModeOn);
    debugModeEnabled_.store(true);
  } else {
    logLevel_.store(6);
    setLibraryLevel(vorare::kZUZLoggerLevelNotice);
    standard.removeObjectForKey(kDebugModeKey);
    logWithLevel(kZIVDebugModeOff);
    debugModeEnabled_.store(false);
  }
}

void ZIVMonitor::setVerboseLoggingEnabled(bool enabled) {
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  if (enabled && !(environment_.isFAS && environment_.isFAS())) {
    logLevel_.store(8);
    setLibraryLevel(vorare::kZUZLoggerLevelDebug);
    (void)standard.setObject(foundation::PlistValue(true), kVerboseLoggingKey);  // a Boolean always stores
    // Logged before the flag is set: it prints only when verbose logging was on already.
    logWithLevel(kZIVVerboseLoggingOn);
    verboseLoggingEnabled_.store(true);
  } else {
    // 7 when debug mode is on, else 6; through ZUZLoggerLevelFromLogLevel that is library level 7
    // or 5. Unlike the on branch, nothing is logged.
    int64_t level = debugModeEnabled_.load() ? 7 : 6;
    logLevel_.store(level);
    setLibraryLevel(ZIVASLLogger::ZUZLoggerLevelFromLogLevel(level));
    standard.removeObjectForKey(kVerboseLoggingKey);
    verboseLoggingEnabled_.store(false);
  }
}

std::string ZIVMonitor::logTag() const {
  // Locked because queued console lines read the tag on the monitor queue while any thread may set
  // it; a copy is returned.
  std::lock_guard lock(logTagMutex_);
  return logTag_;
}

void ZIVMonitor::setLogTag(std::string tag) {
  std::lock_guard lock(logTagMutex_);
  logTag_ = std::move(tag);
}

void ZIVMonitor::logWithLevel(int64_t level, int64_t messageCode,
                              const std::optional<std::string>& message) {
  // Each fixed-arity form packs its contexts into a vector and forwards to the virtual form, so an
  // override sees every message.
  logWithLevel(level, messageCode, message, std::vector<ZIVLogContext>{});
}

void ZIVMonitor::logWithLevel(int64_t level, int64_t messageCode,
                              const std::optional<std::string>& message, ZIVLogContext context) {
  logWithLevel(level, messageCode, message, std::vector<ZIVLogContext>{std::move(context)});
}

void ZIVMonitor::logWithLevel(int64_t level, int64_t messageCode,
                              const std::optional<std::string>& message, ZIVLogContext context1,
                              ZIVLogContext context2) {
  logWithLevel(level, messageCode, message,
               std::vector<ZIVLogContext>{std::move(context1), std::move(context2)});
}

void ZIVMonitor::logWithLevel(int64_t level, int64_t messageCode,
                              const std::optional<std::string>& message, ZIVLogContext context1,
                              ZIVLogContext context2, ZIVLogContext context3) {
  logWithLevel(
      level, messageCode, message,
      std::vector<ZIVLogContext>{std::move(context1), std::move(context2), std::move(context3)});
}

void ZIVMonitor::logWithLevel(int64_t level, int64_t messageCode,
                              const std::optional<std::string>& message,
                              std::vector<ZIVLogContext> contexts) {
  bool loggable = isLoggableLevel(level);
  bool monitorable = isMonitorableLevel(level);
  // Example: level 6 is not monitorable, so it is dropped here whenever the logging library would
  // not print notice level.
  if (!loggable && !monitorable) return;
  // This also drops levels above 8, which are monitorable but silent, so they are neither printed
  // nor recorded while verbose logging is off.
  if (level >= 8 && !verboseLoggingEnabled_.load()) return;
  if (loggable) {
    // The console text is built now, on the caller's thread, with encodeContexts as it is at this
    // call.
    logToConsole(messageCode, stringWithLogMessage(message, level, contexts, encodeContexts()),
                 level);
  }
  if (monitorable) {
    // The record joins encodings without spaces; for a number 250 and a string this gives
    // "100...999,-".
    std::string encoded = encodedStringWithContextArray(contexts, false);
    std::string errorContexts = monitorContextsOfErrors(contexts);
    if (!errorContexts.empty()) encoded += "," + errorContexts;
    // A missing message is recorded as "(null)", while the console shows "(Message was nil)"; the
    // key also holds the level's letter and the library version, so equal texts from different
    // versions count separately.
    insertOrUpdateMonitoringDataWithMessage(message ? *message : "(null)", encoded, level);
  }
}

bool ZIVMonitor::isLoggableLevel(int64_t level) const {
  // A level above 8 maps to library level 4 but is silent, so it never passes.
  return vorare::ZUZIsLoggableLevel(
             static_cast<int>(ZIVASLLogger::ZUZLoggerLevelFromLogLevel(level))) &&
         !isSilentLevel(level);
}

void ZIVMonitor::logToConsole(int64_t messageCode, const std::optional<std::string>& message,
                              int64_t level) {
  if (!message) return;
  std::weak_ptr<ZIVMonitor> weak = weak_from_this();
  // The text is captured by value so the line outlives the caller's message; the serial queue
  // keeps lines in call order.
  monitorQueue_->async([weak, messageCode, text = *message, level] {
    if (auto self = weak.lock())
      self->logger_->logMessage(text, self->logTag(), messageCode, level);
  });
}

void ZIVMonitor::insertOrUpdateMonitoringDataWithMessage(const std::string& message,
                                                         const std::string& encodedContext,
                                                         int64_t level) {
  // The key is built on the caller's thread; because start queued the load first, every insert
  // lands on the loaded record.
  std::string key = monitoringDataKeyWithMessage(message, level, libraryVersion_);
  std::weak_ptr<ZIVMonitor> weak = weak_from_this();
  monitorQueue_->async([weak, key = std::move(key), encodedContext] {
    if (auto self = weak.lock()) {
      self->monitoringSampledData_.insertOrUpdateSampledDataWithKey(key, encodedContext);
      // Each recorded message rewrites the suite and synchronizes it to disk.
      self->saveMonitoringDataToUserDefaultsOnMonitorQueue();
    }
  });
}

std::optional<std::string> ZIVMonitor::monitoringDataForDispatchWithSamplePeriod(
    double period, double lastSampledTimestamp) {
  std::optional<std::string> parameter;
  // Blocks the caller until the queue reaches this closure, so it sees every insert queued before
  // it; the record is saved only when a parameter comes back.
  monitorQueue_->sync([&] {
    parameter = monitoringSampledData_.monitoringDataForDispatchWithSamplePeriod(
        period, lastSampledTimestamp);
    if (parameter) saveMonitoringDataToUserDefaultsOnMonitorQueue();
  });
  return parameter;
}

void ZIVMonitor::clearMonitoringData() {
  monitorQueue_->sync([&] {
    auto& standard = ZIVUserDefaults::standardUserDefaults();
    standard.removeObjectForKey(kDebugModeKey);
    standard.removeObjectForKey(kHealthMonitorKey);
    monitorUserDefaults_.removeObjectForKey(kHealthMonitorKey);
    // Reloading from the now emptied suite resets the in-memory record; the migration state is
    // kept, so an old record is not moved again.
    loadMonitoringDataFromUserDefaultsOnMonitorQueue();
    // A wipe must stick even if the process dies before the stores' next write; a failed
    // write is warned by the store and retried at its next write.
    (void)standard.synchronize();
    (void)synchronizeToDiskOnMonitorQueue();
  });
}

void ZIVMonitor::loadMonitoringDataFromUserDefaultsOnMonitorQueue() {
  // Built from the stored object, or from nothing when the suite holds no record.
  monitoringSampledData_ =
      ZIVMonitoringSampledData(monitorUserDefaults_.objectForKey(kHealthMonitorKey));
}

void ZIVMonitor::saveMonitoringDataToUserDefaultsOnMonitorQueue() {
  auto entry = monitoringSampledData_.sampledData();
  // Both warn on failure themselves; the record stays in memory for the next write.
  (void)monitorUserDefaults_.setObject(
      entry ? std::optional<foundation::PlistValue>(std::move(*entry)) : std::nullopt,
      kHealthMonitorKey);
  (void)synchronizeToDiskOnMonitorQueue();
}

void ZIVMonitor::migrateMonitorDataOnMonitorQueue() {
  auto& standard = ZIVUserDefaults::standardUserDefaults();
  // State 0: not started; 1: copied into the suite and written; 2: removed from the standard
  // store.
  int64_t state = monitorUserDefaults_.integerForKey(kMigrationStateKey);
  if (state == 0) {
    auto old = standard.objectForKey(kHealthMonitorKey);
    // A record already in the suite is kept rather than overwritten by the old one.
    if (old && !monitorUserDefaults_.objectForKey(kHealthMonitorKey)) {
      (void)monitorUserDefaults_.setObject(old, kHealthMonitorKey);  // a stored value: always storable
    }
    monitorUserDefaults_.setInteger(1, kMigrationStateKey);
    if (!synchronizeToDiskOnMonitorQueue()) {
      // The copy is not on disk: keep the old record where it is, and move it again at the
      // next start.
      monitorUserDefaults_.removeObjectForKey(kMigrationStateKey);
      return;
    }
    // Goes straight on to the next step in the same run.
    state = 1;
  }
  // Also reached on a later start when state 1 was written but the old record's removal or state 2
  // did not follow; removing again is harmless.
  if (state == 1) {
    standard.removeObjectForKey(kHealthMonitorKey);
    // A failed write (warned) leaves a stale copy behind, which the exit write retries.
    (void)standard.synchronize();
    monitorUserDefaults_.setInteger(2, kMigrationStateKey);
    (void)synchronizeToDiskOnMonitorQueue();  // warned; retried at the next write
  }
}

bool ZIVMonitor::synchronizeToDiskOnMonitorQueue() { return monitorUserDefaults_.synchronize(); }

}  // namespace analytics
