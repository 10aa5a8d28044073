/*
 * Builds the paths where measurement data is kept and wraps file removal and backup exclusion; an
 * unusable name yields an empty path.
 */
#include "analytics/config/ZIVStoragePaths.h"

#include "analytics/config/ZIVError.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"

namespace analytics {

std::string preferencesPlistPath(std::string_view name) {
  if (name.empty()) return "";
  return foundation::UserDefaults(std::string(name)).domainFilePath().string();
}

std::string applicationSupportPath(std::string_view fileName) {
  // Rejects any name that would leave the Measurement directory or cut the path short ("/", an
  // embedded NUL, "." or "..") and returns "" instead.
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return "";
  }
  auto directory =
      foundation::AppHome::current().pathFor(foundation::AppHome::Directory::ApplicationSupport);
  return (directory / "Vorare" / "Measurement" / std::string(fileName)).string();
}

bool removeFileAtPath(const std::string& path, foundation::Error* error) {
  // An empty path fails here with code 1 and never reaches the file manager.
  if (path.empty()) {
    setErrorOut(error, 1, "Received empty path for deleting file");
    return false;
  }
  return foundation::FileManager::removeItemAtPath(path, error);
}

bool excludeFileFromBackup(const std::string& path, foundation::Error* error) {
  return foundation::FileManager::setExcludedFromBackup(path, error);
}

}  // namespace analytics
