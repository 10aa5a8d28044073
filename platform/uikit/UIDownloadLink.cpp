/*
 * Serves the link's file: nothing when no path is set or readOwnFile reports a failed read,
 * otherwise the file's bytes as a string.
 */
#include "platform/uikit/UIDownloadLink.h"

#include "platform/foundation/SettingsFile.h"

namespace uikit {

std::optional<std::string> UIDownloadLink::servedContent() const {
  if (file.empty()) return std::nullopt;
  const foundation::SettingsFile read = foundation::readOwnFile(file, kMaximumBytes);
  if (!read.read()) return std::nullopt;
  return std::string(read.bytes.begin(), read.bytes.end());
}

}  // namespace uikit
