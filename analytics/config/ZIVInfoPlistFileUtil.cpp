/*
 * Finds the service-info property list and reads it into its top-level dictionary. The copy in the
 * main bundle is used before the library bundle's copy. Both lookups and the file read run again
 * on every call, so nothing is cached.
 */
#include "analytics/config/ZIVInfoPlistFileUtil.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

namespace analytics {

std::optional<std::string> ZIVInfoPlistFileUtil::vorareServiceInfoPlistPath() {
  if (auto path = foundation::Bundle::main().pathForResource(kResourceName, kResourceType)) return path;
  // Reached only when the main bundle has no copy. A missing library bundle gives nothing.
  if (auto library = foundation::Bundle::library()) return library->pathForResource(kResourceName, kResourceType);
  return std::nullopt;
}

std::optional<foundation::PlistValue::Dictionary> ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist() {
  auto path = vorareServiceInfoPlistPath();
  // An empty path counts as no file, so the read is never tried on it.
  if (!path || path->empty()) return std::nullopt;
  auto bytes = foundation::FileManager::contentsAtPath(*path);
  if (!bytes) return std::nullopt;
  auto value = foundation::PropertyListSerialization::propertyListWithData(*bytes);
  if (!value || !value->asDictionary()) return std::nullopt;
  return std::move(*value->asDictionary());
}

}  // namespace analytics
