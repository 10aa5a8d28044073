#pragma once

#include <string>
#include <string_view>

#include "platform/base/Error.h"

namespace analytics {

// Where the measurement library keeps its files, under the current app home.

// The property-list file of the preference domain `name`:
// <home>/Library/Preferences/<name>.plist, exactly the file the preference store writes
// for that domain (characters that cannot be part of a file name are escaped the same
// way). "" for an empty name.
std::string preferencesPlistPath(std::string_view name);

// <home>/Library/Application Support/Vorare/Measurement/<fileName>; the folder is not
// created here. "" for an empty name, and for a name that is not a plain file name
// (holding "/", a NUL, or being "." or ".."), so a path never leaves that folder.
std::string applicationSupportPath(std::string_view fileName);

// Removes the file (or folder) at `path`. An empty path fails with the library's error
// code 1 "Received empty path for deleting file"; otherwise the file manager's answer and
// error.
[[nodiscard]] bool removeFileAtPath(const std::string& path, foundation::Error* error = nullptr);

// Marks the file at `path` as left out of backups; the file manager's answer and error.
[[nodiscard]] bool excludeFileFromBackup(const std::string& path, foundation::Error* error = nullptr);

}  // namespace analytics
