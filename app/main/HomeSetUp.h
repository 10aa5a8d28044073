#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/HomeEntries.h"

namespace tallify {

// Where the program keeps its own folders and files in `home` (the lock file, Documents,
// Library, tmp, Pictures) and what it only reads there (smtp.json, the environment plist,
// which may be the user's links) or replaces whoever owns it (the access token at
// `accessTokenFile`).
foundation::HomeEntryRules homeEntryRules(const foundation::AppHome& home, const std::filesystem::path& accessTokenFile);

// Whether the home's places hold only the user's own folders and files (homeEntryRules),
// examined before anything is written in the home, its lock file included: a home that is
// not the user's to use (another account's folder open to all, say) is refused untouched,
// and so is one whose folders cannot be listed for want of a descriptor (the line names the
// limit on open files).
// So is a home whose path, its links resolved, is too long for its store's path to be a
// database path (kDatabasePathLimit, app/HomePathLength.h); one too long only for the
// analytics library's databases is used, and the start says once what it is without and
// how long a home may be to have it. After saying on standard error why the start ends,
// false.
bool examineHomeUntouched(const foundation::AppHome& home, const std::filesystem::path& accessTokenFile);

// The home made the user's alone, after examineHomeUntouched found it so and its lock is
// taken, before anything else reads or writes in it:
//  1. (examineHomeUntouched, above);
//  2. an access token that other users could read (every folder down to it searchable,
//     and it readable, by the group or others), or that another account owns, may have
//     been read: it is deleted before anything is narrowed, so that every later start makes
//     a new one however this one ends, until the caller has written the new one;
//  3. the home is narrowed (AppHome::secure: the root and the program's places, the lock
//     file among them, nothing else of the user's), and what was narrowed, or could not
//     be, is told on standard error;
//  4. its places are examined again: nothing was swapped in while it was open to others,
//     and a folder that still cannot be listed (it may hide such an entry) ends the start,
//     naming the limit on open files when that is why; a folder where a preferences file
//     belongs, left as found, is not entered;
//  5. the temporary files of the preferences that a run ended in the middle of a write
//     left behind are removed (removePreferencesLeftovers).
// Nothing after saying on standard error why the start ends; else why the token is to be
// replaced ("other users could read the access token"), or "" when it is not.
std::optional<std::string> prepareHome(const foundation::AppHome& home, const std::filesystem::path& accessTokenFile);

// The files of the analytics library's databases in `home`, the one whose loss costs the
// most first (the library opens them on its own queues as it starts).
std::vector<std::filesystem::path> analyticsDatabaseFiles(const foundation::AppHome& home);

// For the tests of a start that ends at any point: when the environment variable
// TALLIFY_TEST_END_START_AT names `step`, the process ends here at once (SIGKILL), as a
// kill or a crash at that point would end it. Otherwise nothing. The steps are
// "exposure-found", "token-removed" and "home-narrowed" (prepareHome), and of the program
// "home-taken" (before prepareHome), "home-prepared" (before the analytics library loads),
// "launched" (before its access token is written) and "serving" (before it prints its
// address). A test may also hold the start at `step` (dispatch::holdIfTestAsks).
void reachedStartStep(const char* step);

}  // namespace tallify
