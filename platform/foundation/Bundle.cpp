/*
 * Holds the process's main and library bundles in two function-local slots behind one mutex.
 * main() fills its slot lazily from the environment or the compiled-in folder, and
 * setMain(nullopt) empties it so the next main() reads the environment again. Resource look-ups
 * check each name part before asking the disk. The Info.plist is read and parsed anew on each
 * call, so objectForInfoDictionaryKey and bundleIdentifier each read the file once more.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/foundation/FileManager.h"

#ifndef TALLIFY_RESOURCE_DIR
#error "TALLIFY_RESOURCE_DIR must name the source tree's resources folder"
#endif

namespace foundation {

namespace {

// Function-local statics are built on first use, so main() can be called from other static
// initializers.
std::mutex& mainMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<Bundle>& mainSlot() {
  static std::optional<Bundle> bundle;
  return bundle;
}

std::optional<Bundle>& librarySlot() {
  static std::optional<Bundle> bundle;
  return bundle;
}

Bundle defaultMain() {
  const char* fromEnvironment = std::getenv("TALLIFY_RESOURCES");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return Bundle(fromEnvironment);
  return Bundle(TALLIFY_RESOURCE_DIR);
}

bool isPlainName(std::string_view part) {
  // The string_view is given length 3 so that the NUL is part of the set. An empty part passes,
  // which lets the type be empty.
  return part != "." && part != ".." && part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

Bundle Bundle::main() {
  std::lock_guard lock(mainMutex());
  auto& slot = mainSlot();
  if (!slot) slot = defaultMain();
  return *slot;
}

void Bundle::setMain(std::optional<Bundle> bundle) {
  std::lock_guard lock(mainMutex());
  mainSlot() = std::move(bundle);
}

std::optional<Bundle> Bundle::library() {
  std::lock_guard lock(mainMutex());
  return librarySlot();
}

void Bundle::setLibrary(std::optional<Bundle> bundle) {
  std::lock_guard lock(mainMutex());
  librarySlot() = std::move(bundle);
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  if (name.empty() || !isPlainName(name) || !isPlainName(type)) return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  std::filesystem::path path = std::filesystem::path(resourcePath_) / file;
  std::error_code error;
  // A failed existence check counts as absent.
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return path.string();
}

PlistValue::Dictionary Bundle::infoDictionary() const {
  auto bytes = FileManager::contentsAtPath(std::filesystem::path(resourcePath_) / "Info.plist");
  if (!bytes) return {};
  auto value = PropertyListSerialization::propertyListWithData(*bytes);
  // A file that does not parse, or that parses to anything but a dictionary, also gives the empty
  // dictionary.
  if (!value || !value->asDictionary()) return {};
  return std::move(*value->asDictionary());
}

std::optional<PlistValue> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  auto info = infoDictionary();
  auto found = info.find(key);
  if (found == info.end()) return std::nullopt;
  return std::move(found->second);
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  auto value = objectForInfoDictionaryKey("CFBundleIdentifier");
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

}  // namespace foundation
