/*
 * Filters log lines by a process-wide level and hands each line that passes, as a record, to a
 * replaceable sink, or prints it on standard error when none is set. The level is an atomic read
 * without a lock. The sink is a shared_ptr that is swapped and copied under gSinkMutex and called
 * after the lock is released. ZUZScopedLogCapture installs a sink that appends records to shared
 * state; when destroyed, it removes the sink and puts back the level it found.
 */
#include "platform/vorareutilities/ZUZLogger.h"

#include <atomic>
#include <memory>

#include "platform/console/Console.h"

namespace vorare {

namespace {

std::atomic<int> gLevel{kZUZLoggerLevelNotice};

// Guards only the copy and swap of the sink pointer, never a sink call.
std::mutex gSinkMutex;
// Swapped as a whole so a sink replaced while a line is printed stays alive for it.
std::shared_ptr<const ZUZLogSink>& activeSink() {
  static std::shared_ptr<const ZUZLogSink> sink;
  return sink;
}

// Turns each "%%" into one "%" and keeps any other character: "50%%" gives "50%", and "a%b" stays
// "a%b".
std::string applyFormat(std::string_view format) {
  std::string text;
  text.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    text += format[i];
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') ++i;
  }
  return text;
}

}  // namespace

std::string ZUZLogLineText(const ZUZLogRecord& record) {
  // A service "<S>", code "I-1" and message "hi" give "<S>[I-1] hi".
  return record.service + "[" + record.messageCode + "] " + record.message;
}

void ZUZLogBasic(int level, std::string_view service, bool force, std::string_view messageCode,
                 std::string_view format) {
  // Checked before the record is built, so a filtered line costs no allocation.
  if (!force && !ZUZIsLoggableLevel(level)) return;
  ZUZLogRecord record{level, std::string(service), force, std::string(messageCode),
                      applyFormat(format)};
  std::shared_ptr<const ZUZLogSink> sink;
  {
    std::lock_guard lock(gSinkMutex);
    // The sink runs outside the lock, so a sink that itself logs does not block on gSinkMutex.
    sink = activeSink();
  }
  if (sink && *sink) {
    (*sink)(record);
  } else {
    console::writeLine(console::Channel::StandardError, ZUZLogLineText(record));
  }
}

void ZUZLogError(std::string_view service, bool force, std::string_view messageCode,
                 std::string_view format) {
  ZUZLogBasic(kZUZLoggerLevelError, service, force, messageCode, format);
}
void ZUZLogWarning(std::string_view service, bool force, std::string_view messageCode,
                   std::string_view format) {
  ZUZLogBasic(kZUZLoggerLevelWarning, service, force, messageCode, format);
}
void ZUZLogNotice(std::string_view service, bool force, std::string_view messageCode,
                  std::string_view format) {
  ZUZLogBasic(kZUZLoggerLevelNotice, service, force, messageCode, format);
}
void ZUZLogInfo(std::string_view service, bool force, std::string_view messageCode,
                std::string_view format) {
  ZUZLogBasic(kZUZLoggerLevelInfo, service, force, messageCode, format);
}
void ZUZLogDebug(std::string_view service, bool force, std::string_view messageCode,
                 std::string_view format) {
  ZUZLogBasic(kZUZLoggerLevelDebug, service, force, messageCode, format);
}

void ZUZSetLoggerLevel(int level) {
  // A level of 2 or 8 leaves the current level unchanged.
  if (level < kZUZLoggerLevelMin || level > kZUZLoggerLevelMax) return;
  gLevel.store(level);
}

int ZUZGetLoggerLevel() { return gLevel.load(); }

// With the level at Notice (5), Warning (4) is printed and Info (6) is not.
bool ZUZIsLoggableLevel(int level) { return level <= gLevel.load(); }

// Inverse of the unescaping in ZUZLogBasic: "50%" becomes "50%%", which prints as "50%".
std::string ZUZEscapeFormat(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

void ZUZSetLogSink(ZUZLogSink sink) {
  std::lock_guard lock(gSinkMutex);
  // An empty function stores nullptr, which sends lines back to the console.
  activeSink() = sink ? std::make_shared<const ZUZLogSink>(std::move(sink)) : nullptr;
}

ZUZScopedLogCapture::ZUZScopedLogCapture()
    : state_(std::make_shared<State>()), previousLevel_(ZUZGetLoggerLevel()) {
  std::weak_ptr<State> weak = state_;
  // The sink holds only a weak pointer, so a line that arrives after the capture is gone is
  // dropped; the sink it replaces is not kept.
  ZUZSetLogSink([weak](const ZUZLogRecord& record) {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      state->records.push_back(record);
    }
  });
}

ZUZScopedLogCapture::~ZUZScopedLogCapture() {
  // Restores the default console sink, not whatever sink was set before the capture.
  ZUZSetLogSink(nullptr);
  gLevel.store(previousLevel_);
}

std::vector<ZUZLogRecord> ZUZScopedLogCapture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<ZUZLogRecord> ZUZScopedLogCapture::recordsWithCode(std::string_view messageCode) const {
  std::vector<ZUZLogRecord> found;
  // Iterates a copy taken under the lock, so the filtering runs without holding it.
  for (auto& record : records()) {
    if (record.messageCode == messageCode) found.push_back(record);
  }
  return found;
}

void ZUZScopedLogCapture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
}

}  // namespace vorare
