/*
 * Reads the service URL from the service-info plist and accepts it only as an https URL with
 * something after the scheme.
 */
#include "analytics/experiments/ZEXServiceAddress.h"

#include "analytics/config/ZIVInfoPlistFileUtil.h"
#include "analytics/config/ZIVRemoteConfig.h"

namespace analytics {

std::optional<std::string> measurementServiceBaseURLForExperiments() {
  auto plist = ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist();
  if (!plist) return std::nullopt;
  auto found = plist->find(ZIVRemoteConfig::kServiceURLKey);
  const std::string* url = found == plist->end() ? nullptr : found->second.asString();
  if (!url || url->rfind("https://", 0) != 0 || url->size() <= 8) return std::nullopt;
  std::string base = *url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace analytics
