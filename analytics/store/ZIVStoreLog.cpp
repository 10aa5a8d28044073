/*
 * Passes log codes to the shared monitor and turns a library object into a monitor context.
 */
#include "analytics/store/ZIVStoreLog.h"

#include "analytics/config/ZIVLogCode.h"
#include "analytics/config/ZIVMonitor.h"

namespace analytics {

void zivLog(const ZIVLogCode& code,
            std::vector<ZIVLogContext> contexts) {
  ZIVMonitor::shared()->logWithLevel(code, std::move(contexts));
}

ZIVLogContext zivContext(const ZIVObject& object) {
  // A property-list value goes in as itself, a non-nil value as its description text, and nil as
  // an empty context.
  if (const auto* plist = std::get_if<foundation::PlistValue>(&object)) return ZIVLogContext(*plist);
  const auto& value = std::get<ZIVValuePtr>(object);
  if (!value) return ZIVLogContext();
  return ZIVLogContext(value->description());
}

}  // namespace analytics
