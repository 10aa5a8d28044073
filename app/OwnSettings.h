#pragma once

#include <string>

namespace tallify {

// The application's own settings in its preferences (foundation::UserDefaults::standard(),
// com.tallify.app.plist): the default currency, the photos switch, the first-run mark and
// the rating prompt's counts. The analytics library keeps keys of its own in the same file;
// those are its business (it reports its failed writes itself and goes on), so nothing here
// names them or fails for them.

// The settings among them whose value the next start would read differently, their last
// change not having reached the preferences file, as a person reads them: "the default
// currency (AFN), the photos switch (off)". A setting never written that holds the default
// the next start would take for it (the photos switch on, the locale's currency) is none
// of them. "" when there are none, and when the file is left as it was found (said once at
// the start; nothing is written there in this run, and nothing is claimed lost for it).
std::string unsavedSettings();

// The way out's write of the preferences, after the store's last save. True when it wrote
// them, had nothing to write, the file is left as found, or what it could not write holds
// none of the application's own settings. Otherwise it writes to standard error the error,
// then which settings are lost (unsavedSettings()), the file's path and what to do, and
// answers false: the program's end then has status 1.
[[nodiscard]] bool writeSettingsOnTheWayOut();

}  // namespace tallify
