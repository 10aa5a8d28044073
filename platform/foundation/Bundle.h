#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace foundation {

// A folder of the application's read-only resources (the platform's NSBundle): the
// currency list, the string table, the property lists. A value type; thread-safe.
class Bundle {
 public:
  // A bundle whose resources are the files directly inside `resourcePath`.
  explicit Bundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) {}

  // The application's bundle. Thread-safe. Unless setMain installed another, its folder
  // is the TALLIFY_RESOURCES environment variable when set and not empty, else the
  // resources/ folder of the source tree the program was built from.
  static Bundle main();
  // Installs `bundle` as the main bundle (for tests); std::nullopt restores the default,
  // read again from the environment on the next main().
  static void setMain(std::optional<Bundle> bundle);
  // The analytics library's own bundle, the folder it would ship its resources in (the
  // bundle that holds its classes). The library ships none here, so there is none unless
  // setLibrary installed one. Thread-safe.
  static std::optional<Bundle> library();
  // Installs `bundle` as the library's bundle; std::nullopt removes it.
  static void setLibrary(std::optional<Bundle> bundle);

  const std::string& resourcePath() const { return resourcePath_; }

  // The path of the resource `name`.`type` ("currencies", "xml"), or of `name` alone when
  // `type` is empty, when such a file or folder exists; otherwise nothing. A name or type
  // holding a path separator, a NUL, or naming "." or ".." is refused (nothing), so a
  // look-up never leaves the bundle's folder.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

  // The bundle's "Info.plist" (XML or binary) as a dictionary; an empty dictionary when the
  // file is missing or is not a dictionary property list. Read from disk at each call.
  PlistValue::Dictionary infoDictionary() const;
  // The Info.plist value under `key`, or nothing.
  std::optional<PlistValue> objectForInfoDictionaryKey(const std::string& key) const;
  // The Info.plist "CFBundleIdentifier" when it is a string, else nothing.
  std::optional<std::string> bundleIdentifier() const;

 private:
  std::string resourcePath_;
};

}  // namespace foundation
