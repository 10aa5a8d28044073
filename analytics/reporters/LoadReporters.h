#pragma once

namespace analytics {

struct ZIVExtensions;

// Plugs the automatic reporters into `extensions`, once per process, before the library
// is loaded: the session reporter's factory (the engine makes one at set-up and after a
// wipe), the Search Ads reporter's factory (the engine makes one at set-up), the
// screen-view reporter and the app's activity as it tracks it. Also makes the ad exposure
// reporter and starts following the app's screens (so call it before the app launches).
// Leaves `extensions` as it is when the OS is not supported. Main thread.
void addReporters(ZIVExtensions& extensions);

}  // namespace analytics
