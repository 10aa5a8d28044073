/*
 * Answers device, OS and installation questions from a property-list dictionary read by load. For
 * each key that is missing or of the wrong type, it falls back to the host (uname, the current
 * locale and time zone). Two pieces of process-wide state sit behind their own mutexes: the
 * process arguments set at launch, and the vendor identifier file, which is read or created under
 * a lock.
 */
#include "platform/vorareutilities/AppEnvironment.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/console/Console.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/SettingsFile.h"
#include "platform/foundation/TimeZone.h"
#include "platform/security/UUID.h"

namespace vorare {

namespace {

using foundation::PlistValue;

std::mutex gArgumentsMutex;
// A function-local static exists before its first use regardless of static initialisation order;
// every read and write goes through gArgumentsMutex.
std::vector<std::string>& argumentsSlot() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::mutex gVendorMutex;
constexpr const char* kVendorIdentifierFileName = "IdentifierForVendor";

// 8-4-4-4-12 hexadecimal digits.
bool isUUIDText(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Offsets 8, 13, 18 and 23 are the dashes of the 8-4-4-4-12 layout, and every other character
    // must be a hex digit of either case. A kept file with a trailing newline (37 bytes) therefore
    // fails and is replaced.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::filesystem::path AppEnvironment::settingsFilePath(const foundation::AppHome& home) {
  return home.pathFor(foundation::AppHome::Directory::Library) / kFileName;
}

AppEnvironment AppEnvironment::load(const foundation::AppHome& home) {
  const foundation::SettingsFile file = foundation::readSettingsFile(settingsFilePath(home));
  if (!file.read()) {
    // Read at every call: said once, not at each.
    static std::atomic<bool> said{false};
    // A missing file is the normal case and stays silent; other failures are reported only by the
    // first call in the process that meets one.
    if (file.outcome != foundation::SettingsFile::Outcome::Missing && !said.exchange(true)) {
      console::writeLine(console::Channel::StandardError,
                         "App environment: " + file.reason + "; its defaults are used instead");
    }
    return AppEnvironment({}, home);
  }
  auto value = foundation::PropertyListSerialization::propertyListWithData(file.bytes);
  // A plist that parses but is not a dictionary gives every default without any message.
  if (!value || !value->asDictionary()) return AppEnvironment({}, home);
  return AppEnvironment(std::move(*value->asDictionary()), home);
}

AppEnvironment AppEnvironment::current() { return load(foundation::AppHome::current()); }

const PlistValue* AppEnvironment::setting(const char* key) const {
  auto found = settings_.find(key);
  return found == settings_.end() ? nullptr : &found->second;
}

std::vector<std::string> AppEnvironment::stringsSetting(const char* key) const {
  std::vector<std::string> strings;
  const PlistValue* value = setting(key);
  if (!value || !value->asArray()) return strings;
  for (const auto& element : *value->asArray()) {
    // Elements that are not strings are dropped, so ("en", 3) yields just "en".
    if (const std::string* text = element.asString()) strings.push_back(*text);
  }
  return strings;
}

std::optional<std::string> AppEnvironment::deviceModel() const {
  if (const PlistValue* model = setting("DeviceModel"); model && model->asString()) {
    return *model->asString();
  }
  struct utsname names;
  if (::uname(&names) != 0) return std::nullopt;
  return std::string(names.machine);
}

std::string AppEnvironment::osVersion() const {
  if (const PlistValue* version = setting("OSVersion"); version && version->asString()) {
    return *version->asString();
  }
  return kDefaultOSVersion;
}

int AppEnvironment::osMajorVersion() const {
  int major = 0;
  for (char c : osVersion()) {
    if (c < '0' || c > '9') break;
    major = major * 10 + (c - '0');
    // Digits are read until a non-digit or until the value passes 100000, so int never overflows;
    // "abc" gives 0.
    if (major > 100000) break;
  }
  return major;
}

std::vector<std::string> AppEnvironment::preferredLanguages() const {
  if (const PlistValue* languages = setting("PreferredLanguages");
      languages && languages->asArray()) {
    // An array in the file wins even when it holds no strings, giving an empty list rather than
    // the locale's language.
    return stringsSetting("PreferredLanguages");
  }
  std::string tag = foundation::Locale::current().identifier();
  if (tag.empty()) return {};
  // Locale identifiers use underscores, so "en_US" becomes the tag "en-US".
  std::replace(tag.begin(), tag.end(), '_', '-');
  return {tag};
}

int AppEnvironment::timeZoneOffsetSeconds(foundation::Date at) const {
  if (const PlistValue* name = setting("TimeZone"); name && name->asString()) {
    // A zone name the tz database does not know falls back to the current time zone.
    if (auto zone = foundation::TimeZone::named(*name->asString())) return zone->secondsFromGMT(at);
  }
  return foundation::TimeZone::current().secondsFromGMT(at);
}

InstallSource AppEnvironment::installSource() const {
  const PlistValue* source = setting("InstallSource");
  const std::string* name = source ? source->asString() : nullptr;
  if (name && *name == "AppStore") return InstallSource::AppStore;
  if (name && *name == "Sandbox") return InstallSource::Sandbox;
  // Any other value, including "Development", a misspelling or a non-string, means Development.
  return InstallSource::Development;
}

std::vector<std::string> AppEnvironment::launchArguments() const {
  std::vector<std::string> arguments = processArguments();
  for (auto& argument : stringsSetting("LaunchArguments")) arguments.push_back(std::move(argument));
  return arguments;
}

bool AppEnvironment::classExists(std::string_view name) const {
  if (foundation::isClassRegistered(name)) return true;
  auto listed = stringsSetting("Classes");
  return std::find(listed.begin(), listed.end(), name) != listed.end();
}

std::optional<std::string> AppEnvironment::identifierForVendor() const {
  if (const PlistValue* given = setting("IdentifierForVendor"); given && given->asString()) {
    return *given->asString();
  }
  foundation::AppHome home = home_ ? *home_ : foundation::AppHome::current();
  // The lock covers reading, making and writing the file, so two threads' first calls do not both
  // make and write a UUID at once.
  std::lock_guard lock(gVendorMutex);
  auto path = home.pathFor(foundation::AppHome::Directory::Library) / kVendorIdentifierFileName;
  // The program's own file: a link in its place is not followed, and a UUID takes 36 bytes.
  if (const foundation::SettingsFile file = foundation::readOwnFile(path, kMaximumVendorIDFileBytes); file.read()) {
    std::string kept(file.bytes.begin(), file.bytes.end());
    if (isUUIDText(kept)) return kept;
  }
  std::string made = security::randomUUIDString();
  // Nothing is written when no UUID could be made or the home gives no library directory; the
  // caller then gets nothing, and a later call tries again.
  if (made.empty() || !home.libraryDirectory()) return std::nullopt;
  if (!foundation::FileManager::writeAtomically(std::string_view(made), path)) return std::nullopt;
  return made;
}

void AppEnvironment::setProcessArguments(std::vector<std::string> arguments) {
  std::lock_guard lock(gArgumentsMutex);
  argumentsSlot() = std::move(arguments);
}

std::vector<std::string> AppEnvironment::processArguments() {
  std::lock_guard lock(gArgumentsMutex);
  return argumentsSlot();
}

}  // namespace vorare
