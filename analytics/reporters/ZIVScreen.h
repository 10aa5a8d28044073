#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/store/ZIVValue.h"

namespace analytics {

// A screen the user saw: its name and class (either may be missing) and the instance ID
// that tells two showings apart. A screen the app named is manually set; one made from the
// app's own "screen_view" event is manually tracked and keeps that event's time.
struct ZIVScreen {
  std::optional<std::string> name;
  std::optional<std::string> screenClass;
  int64_t instanceID = 0;
  bool isManuallySet = false;
  bool isManuallyTracked = false;
  double eventTimestamp = 0;  // seconds since 1970; manually tracked screens only

  // The same name, class and instance ID; the flags and the time are not copied.
  ZIVScreen copy() const { return ZIVScreen{name, screenClass, instanceID}; }

  // "_sn", "_sc" and "_si" of this screen; a missing or empty name or class is left out.
  ZIVObjectParameters currentScreenParameters() const;
};

// The default screen class of a class name: the part after its last "." when that "." is
// not the last character, else the whole name.
std::string defaultScreenClassName(const std::string& className);
// "_si", then "_sc" when the class is valid (3/kZIVScreenClassNameEmpty for an empty one, 3/kZIVScreenClassNameInvalid for an
// invalid one, and no "_sn" then), then "_sn" when the name is valid.
ZIVObjectParameters addCurrentScreenParameters(const ZIVScreen& screen);

// Which of a screen's name and class go with it as the current screen, checked (and any
// problem logged, as addCurrentScreenParameters does) where the screen changes, so the
// parameters can be made later, elsewhere, without logging out of place.
struct ZIVCurrentScreenFields {
  bool withClass = false;
  bool withName = false;
};
ZIVCurrentScreenFields checkCurrentScreen(const ZIVScreen& screen);
// "_si", and "_sc"/"_sn" as `fields` says.
ZIVObjectParameters currentScreenParameters(const ZIVScreen& screen, ZIVCurrentScreenFields fields);
// "_pi", and "_pc"/"_pn" where valid; nothing is logged.
ZIVObjectParameters addPreviousScreenParameters(const ZIVScreen& screen);

}  // namespace analytics
