#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/config/ZIVASLLogger.h"
#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVLogContext.h"
#include "analytics/config/ZIVMonitorEnvironment.h"
#include "analytics/config/ZIVMonitoringSampledData.h"
#include "analytics/config/ZIVUserDefaults.h"
#include "platform/dispatch/Queue.h"

namespace analytics {

// The measurement library's one logger. Every component logs through the process's
// monitor with a level (0-8), a numeric message code, a message and up to three context
// objects. Per message the monitor decides whether it goes to the console (through
// ZIVASLLogger onto the logging library) and whether it is counted in the health record
// (ZIVMonitoringSampledData), which the engine sends with an upload.
//
// Levels:
//   level  word       silent  monitorable  library level  key letter
//   0      "ERROR"    no      no           3              E
//   1      "ERROR"    no      yes          3              E
//   2      "ERROR"    yes     yes          3              E
//   3      "WARNING"  no      no           4              W
//   4      "WARNING"  no      yes          4              W
//   5      "WARNING"  yes     yes          4              W
//   6      "NOTICE"   no      no           5              ?
//   7      "DEBUG"    no      no           7              ?
//   8      none       no      no           7              ?   (printed only when verbose)
//   >8     none       yes     yes          4              ?
// Silent levels never reach the console; monitorable ones are recorded. Console output
// is gated by the logging library's level, not by logLevel().
//
// Switches: debug mode and verbose logging, read at construction from launch arguments
// and stored flags (standard store "/vorare/measurement/debug_mode" and
// "/vorare/measurement/verbose_logging") unless the app came from the App Store.
//
// Threads: callers log from any thread. Decisions and texts are made on the caller's
// thread; console lines and record updates run in order on the serial queue
// "ZIVMonitorQueue". Queued work holds the monitor weakly and does nothing once it is
// gone. Handled through std::shared_ptr.
class ZIVMonitor : public std::enable_shared_from_this<ZIVMonitor> {
 public:
  static constexpr int64_t kDefaultLogLevel = 6;
  static constexpr const char* kInitialLogTag = "<DudOvozozivada>";
  static constexpr const char* kMonitorSuiteName = "com.vorare.zoz.measurement.monitor";
  static constexpr const char* kDebugModeKey = "/vorare/measurement/debug_mode";
  static constexpr const char* kVerboseLoggingKey = "/vorare/measurement/verbose_logging";
  static constexpr const char* kHealthMonitorKey = "/vorare/measurement/health_monitor";
  static constexpr const char* kMigrationStateKey = "/vorare/measurement/monitor_migration_state";

  // A monitor with a new console sink and level 6.
  static std::shared_ptr<ZIVMonitor> initWithLibraryVersion(
      int64_t libraryVersion,
      ZIVMonitorEnvironment environment = ZIVMonitorEnvironment::standard());
  // Stores level, sink and version; creates the queue and the monitor's preference suite;
  // queues the health record's migration and load; then, unless the app came from the App
  // Store, applies the switches: a disabling launch argument ("-noZIVAnalyticsDebugEnabled",
  // "-noZEDEzodurureDebugEnabled", "-RAVDebugDisabled") turns debug mode off, else the
  // stored flag or an enabling argument ("-ZIVAnalyticsDebugEnabled",
  // "-ZEDEzodurureDebugEnabled", "-RAVDebugEnabled") turns it on; likewise verbose logging
  // ("-ZIVAnalyticsVerboseLoggingDisabled"/"-ZEDEzodurureVerboseLoggingDisabled" against
  // the stored flag and "...VerboseLoggingEnabled"). When a "-RAVDebug..." argument is
  // given and the class "RAVConfiguration" exists, the switches leave the logging
  // library's level to the host framework.
  static std::shared_ptr<ZIVMonitor> initWithLogLevel(
      int64_t logLevel, std::shared_ptr<ZIVASLLogger> logger, int64_t libraryVersion,
      ZIVMonitorEnvironment environment = ZIVMonitorEnvironment::standard());

  // The process's monitor, the one the engine hands out: created on first use with the
  // library version and kept for the life of the process. Never null. Thread-safe.
  static std::shared_ptr<ZIVMonitor> shared();
  // Replaces the process's monitor (tests); nullptr makes the next shared() create one.
  static void setShared(std::shared_ptr<ZIVMonitor> monitor);

  virtual ~ZIVMonitor() = default;
  ZIVMonitor(const ZIVMonitor&) = delete;
  ZIVMonitor& operator=(const ZIVMonitor&) = delete;

  int64_t logLevel() const { return logLevel_.load(); }
  void setLogLevel(int64_t level) { logLevel_.store(level); }
  int64_t libraryVersion() const { return libraryVersion_; }

  // On (and not from the App Store): level 7, logging library level 7, stored flag YES,
  // logs kZIVDebugModeOn "Debug mode is on". Otherwise: level 6, library level 5, flag removed,
  // logs kZIVDebugModeOff "Debug mode is off". The flag reaches disk with the store's next write.
  void setDebugModeEnabled(bool enabled);
  bool isDebugModeEnabled() const { return debugModeEnabled_.load(); }
  // On (and not from the App Store): level 8, library level 7, stored flag YES, logs
  // kZIVVerboseLoggingOn "Verbose logging is on" at level 8 (printed only when verbose logging was on
  // already). Otherwise: level 7 with debug mode on, else 6, library level 7 or 5, flag
  // removed.
  void setVerboseLoggingEnabled(bool enabled);
  bool isVerboseLoggingEnabled() const { return verboseLoggingEnabled_.load(); }
  // When set, console lines carry encoded contexts instead of their descriptions.
  bool encodeContexts() const { return encodeContexts_.load(); }
  void setEncodeContexts(bool encode) { encodeContexts_.store(encode); }
  // The service tag of console lines; initially kInitialLogTag.
  std::string logTag() const;
  void setLogTag(std::string tag);

  // Logs a message. Dropped when the level is neither loggable nor monitorable, and when
  // it is 8 or more while verbose logging is off. A loggable level prints the console
  // text (stringWithLogMessage); a monitorable one records the raw message with the
  // encoded contexts, followed by "," and the monitor contexts of the library errors
  // among them when there are any. A missing message prints as "(Message was nil)".
  void logWithLevel(int64_t level, int64_t messageCode, const std::optional<std::string>& message);
  void logWithLevel(int64_t level, int64_t messageCode, const std::optional<std::string>& message,
                    ZIVLogContext context);
  void logWithLevel(int64_t level, int64_t messageCode, const std::optional<std::string>& message,
                    ZIVLogContext context1, ZIVLogContext context2);
  void logWithLevel(int64_t level, int64_t messageCode, const std::optional<std::string>& message,
                    ZIVLogContext context1, ZIVLogContext context2, ZIVLogContext context3);
  // The one path all forms take. Virtual so tests can record what is logged.
  virtual void logWithLevel(int64_t level, int64_t messageCode,
                            const std::optional<std::string>& message,
                            std::vector<ZIVLogContext> contexts);

  // The same, for a named line of ZIVLogCodes.h: its level, code and text.
  void logWithLevel(const ZIVLogCode& line) { logWithLevel(line.level, line.code, line.text); }
  void logWithLevel(const ZIVLogCode& line, ZIVLogContext context) {
    logWithLevel(line.level, line.code, line.text, std::move(context));
  }
  void logWithLevel(const ZIVLogCode& line, ZIVLogContext context1, ZIVLogContext context2) {
    logWithLevel(line.level, line.code, line.text, std::move(context1), std::move(context2));
  }
  void logWithLevel(const ZIVLogCode& line, ZIVLogContext context1, ZIVLogContext context2,
                    ZIVLogContext context3) {
    logWithLevel(line.level, line.code, line.text, std::move(context1), std::move(context2),
                 std::move(context3));
  }
  void logWithLevel(const ZIVLogCode& line, std::vector<ZIVLogContext> contexts) {
    logWithLevel(line.level, line.code, line.text, std::move(contexts));
  }

  // True when the logging library prints the level's mapped level and the level is not
  // silent.
  bool isLoggableLevel(int64_t level) const;
  // Queues the console line (nothing for a missing message).
  void logToConsole(int64_t messageCode, const std::optional<std::string>& message, int64_t level);
  // Queues the recording of a message under its monitoring key, and the saving.
  void insertOrUpdateMonitoringDataWithMessage(const std::string& message,
                                               const std::string& encodedContext, int64_t level);
  // The health record's monitoring parameter when one is due (saved at once), else
  // nothing. Runs on the monitor queue; must not be called from it.
  std::optional<std::string> monitoringDataForDispatchWithSamplePeriod(double period,
                                                                       double lastSampledTimestamp);
  // Removes the stored debug flag and both stored health records, empties the record and
  // writes both stores. Debug mode stays as it is for this run. Must not be called from
  // the monitor queue.
  void clearMonitoringData();

  // --- Text builders.
  // The level's word, or nothing.
  static std::optional<std::string> logLevelDescriptionFromLogLevel(int64_t level);
  static bool isSilentLevel(int64_t level);
  static bool isMonitorableLevel(int64_t level);
  // "1" + the key letter + "_" + version + ":" + message ("1E_70300:<message>").
  static std::string monitoringDataKeyWithMessage(const std::string& message, int64_t level,
                                                  int64_t libraryVersion);
  // A context with no free text: "" for nothing; "-" for a string; a number v as itself
  // when |v| <= 99, else its decade "100...999" or "-999...-100" (the top decade ends at
  // 9223372036854775807, or -9223372036854775808 for negatives); an error's domain; an
  // exception's library symbol; "-" for an error without a domain or an exception without
  // a symbol; "?" for anything else.
  static std::string encodedStringWithContextObject(const ZIVLogContext& context);
  // The encodings joined by ", " (insertSpaces) or ","; "" for no contexts.
  static std::string encodedStringWithContextArray(const std::vector<ZIVLogContext>& contexts,
                                                   bool insertSpaces);
  // The console text: the message ("(Message was nil)", "(Message was empty)"), then, when
  // there are contexts, ": " and their encodings (encodeContexts) or descriptions joined
  // by ", " (an exception as "<symbol>: <reason>", nothing as "(nil)").
  static std::string stringWithLogMessage(const std::optional<std::string>& message, int64_t level,
                                          const std::vector<ZIVLogContext>& contexts,
                                          bool encodeContexts);
  // The first frame from the third call-stack line on whose symbol contains "ZIV" (any
  // case); the exception's name when there is none. Nothing for no exception.
  static std::optional<std::string> lastZIVSymbolFromException(const ZIVException* exception);

  // --- Health record persistence; each must run on the monitor queue.
  void loadMonitoringDataFromUserDefaultsOnMonitorQueue();
  void saveMonitoringDataToUserDefaultsOnMonitorQueue();
  // Moves a record left in the standard store into the monitor suite, once.
  void migrateMonitorDataOnMonitorQueue();
  // Writes the monitor suite; false (warned by the suite) when the write failed.
  [[nodiscard]] bool synchronizeToDiskOnMonitorQueue();

  const std::shared_ptr<dispatch::Queue>& monitorQueue() const { return monitorQueue_; }
  ZIVUserDefaults& monitorUserDefaults() { return monitorUserDefaults_; }

 protected:
  ZIVMonitor(int64_t logLevel, std::shared_ptr<ZIVASLLogger> logger, int64_t libraryVersion,
             ZIVMonitorEnvironment environment);
  // Construction steps after the object exists: queues migration and load, reads the
  // switches.
  void start();

 private:
  void applySwitches();
  void setLibraryLevel(int64_t level);

  std::atomic<int64_t> logLevel_;
  const std::shared_ptr<ZIVASLLogger> logger_;
  ZIVMonitoringSampledData monitoringSampledData_;  // monitor queue only
  const std::shared_ptr<dispatch::Queue> monitorQueue_;
  const int64_t libraryVersion_;
  ZIVUserDefaults monitorUserDefaults_;
  const ZIVMonitorEnvironment environment_;
  std::atomic<bool> deferToFIRLogger_{false};
  std::atomic<bool> debugModeEnabled_{false};
  std::atomic<bool> verboseLoggingEnabled_{false};
  std::atomic<bool> encodeContexts_{false};
  mutable std::mutex logTagMutex_;
  std::string logTag_ = kInitialLogTag;
};

// The process's monitor, for the many places that log through it.
inline ZIVMonitor& monitor() { return *ZIVMonitor::shared(); }

}  // namespace analytics
