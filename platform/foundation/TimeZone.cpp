#include "platform/foundation/TimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace foundation {

// The ICU zone is kept as a prototype and cloned for each use, since ICU makes no
// promise that one zone object may be read from several threads at once.
struct TimeZone::Data {
  std::string identifier;
  std::unique_ptr<const icu::TimeZone> zone;
};

namespace {

// Takes ownership of `zone`; nothing for ICU's "unknown" zone.
std::shared_ptr<TimeZone::Data> wrap(icu::TimeZone* zone) {
  std::unique_ptr<icu::TimeZone> owned(zone);
  if (!owned || *owned == icu::TimeZone::getUnknown()) return nullptr;
  auto data = std::make_shared<TimeZone::Data>();
  icu::UnicodeString id;
  owned->getID(id);
  id.toUTF8String(data->identifier);
  data->zone = std::move(owned);
  return data;
}

std::mutex& currentZoneMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<TimeZone>& currentZoneSlot() {
  static std::optional<TimeZone> current;
  return current;
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  auto data = wrap(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
      icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())))));
  if (!data) return std::nullopt;
  return TimeZone(std::move(data));
}

TimeZone TimeZone::utc() { return *named("UTC"); }

// ICU reads TZ itself (with or without the leading ':'), then the system's setting. A
// POSIX rule such as "CET-1" is no tz database name; it is kept as its fixed offset so
// that every zone's identifier can be looked up again by name.
TimeZone TimeZone::hostZone() {
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (!host || *host == icu::TimeZone::getUnknown()) return utc();
  icu::UnicodeString id;
  host->getID(id);
  std::string name;
  id.toUTF8String(name);
  if (auto zone = named(name)) return *zone;
  int32_t minutes = host->getRawOffset() / 60000;
  char custom[32];
  std::snprintf(custom, sizeof custom, "GMT%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60);
  if (auto zone = named(custom)) return *zone;
  return utc();
}

TimeZone TimeZone::current() {
  std::lock_guard lock(currentZoneMutex());
  auto& slot = currentZoneSlot();
  if (!slot) slot = hostZone();
  return *slot;
}

void TimeZone::setCurrent(const TimeZone& zone) {
  std::lock_guard lock(currentZoneMutex());
  currentZoneSlot() = zone;
}

void TimeZone::resetCurrent() {
  std::lock_guard lock(currentZoneMutex());
  currentZoneSlot().reset();
}

const std::string& TimeZone::identifier() const { return data_->identifier; }

int TimeZone::secondsFromGMT(Date date) const {
  std::unique_ptr<icu::TimeZone> zone(data_->zone->clone());
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  UErrorCode status = U_ZERO_ERROR;
  UDate when = std::floor(static_cast<double>(date.microsecondsSince1970()) / 1000.0);
  zone->getOffset(when, false, rawOffset, dstOffset, status);
  if (U_FAILURE(status)) return 0;
  return (rawOffset + dstOffset) / 1000;
}

}  // namespace foundation
