#include "screens/trips/TallifySettings.h"

#include "platform/foundation/UserDefaults.h"

namespace tallify {

bool TallifySettings::photosToCameraRollEnabled() {
  auto& defaults = foundation::UserDefaults::standard();
  if (!defaults.objectForKey(kPhotosToCameraRollKey)) {
    defaults.setBool(kPhotosToCameraRollDefault, kPhotosToCameraRollKey);
    (void)defaults.synchronizeOrWarn();  // said there; the default waits in memory for the next write
  }
  return defaults.boolForKey(kPhotosToCameraRollKey);
}

}  // namespace tallify
