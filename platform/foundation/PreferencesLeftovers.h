#pragma once

#include "platform/foundation/AppHome.h"

namespace foundation {

// Removes from the home's Library/Preferences the temporary files a write of a
// preferences file leaves when the process ends in its middle (FileManager::writeAtomically:
// ".<name>.plist.tmp-XXXXXX"), so none outlives the run that made it: regular files of
// that name only, neither another name nor a folder, and no link followed on the way down
// from the root (whose own path may be the user's link). For the holder of the home's
// lock alone, once it holds it: another program's write may be under way. Whatever
// cannot be opened or removed stays, without a word.
void removePreferencesLeftovers(const AppHome& home);

}  // namespace foundation
