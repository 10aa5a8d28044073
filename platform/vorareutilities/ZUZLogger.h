#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorare {

// The vendor libraries' logging library: leveled lines, each with a service tag and a
// message code, printed when the line's level is within the process-wide level or when
// the line is forced.
//
// Levels use the system log's numbering, lower is more severe.
enum ZUZLoggerLevel : int {
  kZUZLoggerLevelError = 3,
  kZUZLoggerLevelWarning = 4,
  kZUZLoggerLevelNotice = 5,
  kZUZLoggerLevelInfo = 6,
  kZUZLoggerLevelDebug = 7,
  kZUZLoggerLevelMin = kZUZLoggerLevelError,
  kZUZLoggerLevelMax = kZUZLoggerLevelDebug,
};

// One line as handed to the sink.
struct ZUZLogRecord {
  int level = kZUZLoggerLevelNotice;
  std::string service;  // e.g. "<DudOvozozivada>"
  bool force = false;
  std::string messageCode;  // e.g. "I-ACS024000"
  std::string message;      // the formatted message ("%%" already turned into "%")

  bool operator==(const ZUZLogRecord&) const = default;
};

// "<service>[<messageCode>] <message>": the text a line prints as.
std::string ZUZLogLineText(const ZUZLogRecord& record);

// Logs `format` at `level` for `service` with `messageCode`. The format is printf-like
// but takes no arguments: "%%" prints one "%", any other "%" is printed as it stands.
// Printed when `force` is set or ZUZIsLoggableLevel(level) holds. Thread-safe; the sink
// is called on the caller's thread, one line at a time.
void ZUZLogBasic(int level, std::string_view service, bool force, std::string_view messageCode,
                 std::string_view format);
// The same at a fixed level.
void ZUZLogError(std::string_view service, bool force, std::string_view messageCode,
                 std::string_view format);
void ZUZLogWarning(std::string_view service, bool force, std::string_view messageCode,
                   std::string_view format);
void ZUZLogNotice(std::string_view service, bool force, std::string_view messageCode,
                  std::string_view format);
void ZUZLogInfo(std::string_view service, bool force, std::string_view messageCode,
                std::string_view format);
void ZUZLogDebug(std::string_view service, bool force, std::string_view messageCode,
                 std::string_view format);

// Sets the process-wide level; a level outside [kZUZLoggerLevelMin, kZUZLoggerLevelMax]
// is ignored. The level starts at kZUZLoggerLevelNotice.
void ZUZSetLoggerLevel(int level);
int ZUZGetLoggerLevel();
// True when lines of `level` are printed without force: level <= the current level.
bool ZUZIsLoggableLevel(int level);

// `text` with every "%" doubled, for handing outside text to the calls above as a format.
std::string ZUZEscapeFormat(std::string_view text);

// Where printed lines go. By default each becomes one ZUZLogLineText line on standard
// error (console::Channel::StandardError). An empty function restores the default.
using ZUZLogSink = std::function<void(const ZUZLogRecord& record)>;
void ZUZSetLogSink(ZUZLogSink sink);

// For tests: captures every printed line while alive (instead of printing it); at the end
// restores the default sink and the logger level it found. Not for nesting.
class ZUZScopedLogCapture {
 public:
  ZUZScopedLogCapture();
  ~ZUZScopedLogCapture();
  ZUZScopedLogCapture(const ZUZScopedLogCapture&) = delete;
  ZUZScopedLogCapture& operator=(const ZUZScopedLogCapture&) = delete;

  std::vector<ZUZLogRecord> records() const;
  // The records whose code is `messageCode`.
  std::vector<ZUZLogRecord> recordsWithCode(std::string_view messageCode) const;
  void clear();

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<ZUZLogRecord> records;
  };
  std::shared_ptr<State> state_;
  int previousLevel_;
};

}  // namespace vorare
