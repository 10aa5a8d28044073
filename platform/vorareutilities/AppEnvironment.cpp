#include "platform/vorareutilities/AppEnvironment.h"

#include <sys/utsname.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

namespace vorare {

namespace {

using foundation::PlistValue;

std::mutex gArgumentsMutex;
std::vector<std::string>& argumentsSlot() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::mutex gClassesMutex;
std::multiset<std::string, std::less<>>& classesSlot() {
  static std::multiset<std::string, std::less<>> classes;
  return classes;
}

}  // namespace

std::filesystem::path AppEnvironment::settingsFilePath(const foundation::AppHome& home) {
  return home.pathFor(foundation::AppHome::Directory::Library) / kFileName;
}

AppEnvironment AppEnvironment::load(const foundation::AppHome& home) {
  auto bytes = foundation::FileManager::contentsAtPath(settingsFilePath(home));
  if (!bytes) return AppEnvironment();
  auto value = foundation::PropertyListSerialization::propertyListWithData(*bytes);
  if (!value || !value->asDictionary()) return AppEnvironment();
  return AppEnvironment(std::move(*value->asDictionary()));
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
    if (major > 100000) break;
  }
  return major;
}

std::vector<std::string> AppEnvironment::preferredLanguages() const {
  if (const PlistValue* languages = setting("PreferredLanguages");
      languages && languages->asArray()) {
    return stringsSetting("PreferredLanguages");
  }
  std::string tag = foundation::Locale::current().identifier();
  if (tag.empty()) return {};
  std::replace(tag.begin(), tag.end(), '_', '-');
  return {tag};
}

int AppEnvironment::timeZoneOffsetSeconds(foundation::Date at) const {
  if (const PlistValue* name = setting("TimeZone"); name && name->asString()) {
    if (auto zone = foundation::TimeZone::named(*name->asString())) return zone->secondsFromGMT(at);
  }
  return foundation::TimeZone::current().secondsFromGMT(at);
}

InstallSource AppEnvironment::installSource() const {
  const PlistValue* source = setting("InstallSource");
  const std::string* name = source ? source->asString() : nullptr;
  if (name && *name == "AppStore") return InstallSource::AppStore;
  if (name && *name == "Sandbox") return InstallSource::Sandbox;
  return InstallSource::Development;
}

std::vector<std::string> AppEnvironment::launchArguments() const {
  std::vector<std::string> arguments = processArguments();
  for (auto& argument : stringsSetting("LaunchArguments")) arguments.push_back(std::move(argument));
  return arguments;
}

bool AppEnvironment::classExists(std::string_view name) const {
  if (isClassRegistered(name)) return true;
  auto listed = stringsSetting("Classes");
  return std::find(listed.begin(), listed.end(), name) != listed.end();
}

void AppEnvironment::setProcessArguments(std::vector<std::string> arguments) {
  std::lock_guard lock(gArgumentsMutex);
  argumentsSlot() = std::move(arguments);
}

std::vector<std::string> AppEnvironment::processArguments() {
  std::lock_guard lock(gArgumentsMutex);
  return argumentsSlot();
}

void registerClass(std::string name) {
  std::lock_guard lock(gClassesMutex);
  classesSlot().insert(std::move(name));
}

void unregisterClass(std::string_view name) {
  std::lock_guard lock(gClassesMutex);
  auto& classes = classesSlot();
  auto found = classes.find(name);
  if (found != classes.end()) classes.erase(found);
}

bool isClassRegistered(std::string_view name) {
  std::lock_guard lock(gClassesMutex);
  return classesSlot().contains(name);
}

}  // namespace vorare
