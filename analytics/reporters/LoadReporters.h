#pragma once

namespace analytics {

// Installs the automatic reporters, once per process, right after loadLibrary(): the
// session reporter's factory (the engine makes one at set-up and after a wipe), the Search
// Ads reporter's factory (the engine makes one at set-up), the ad exposure reporter, the
// screen-view reporter (which follows the app's activity from now on, so call this before
// the app launches) and the engine's view of the app's activity. Main thread.
void loadReporters();

}  // namespace analytics
