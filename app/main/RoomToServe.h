#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallify {

// The descriptors that answering the page and saving its changes take beside those the
// running program holds: the page's connections (its document, script and style fetched
// side by side, then a long poll out beside each request), a save's journal and the folder
// it makes sure of, and a file another thread writes at the same time (the preferences,
// the analytics library's) with its folder.
inline constexpr int kServingDescriptors = 8;

// The descriptors a database holds open for the run: its file, its write-ahead log and
// the log's index.
inline constexpr int kDatabaseDescriptors = 3;

// The start's last check before it prints its address, once everything it opens is open
// (the lock file, the store, the server listening): whether the page can be answered
// under the limit on open files. Nothing when it can. Else the line to end the start with
// (status 1), naming the limit and its value:
//  - a read of the start that failed for want of a descriptor (a settings file, the
//    keychain, a preferences file, a database: foundation::descriptorShortage): the start
//    does not serve without what it could not read; "<path> cannot be read: too many open
//    files; the limit on open files (ulimit -n) is 24";
//  - too few descriptors free: kServingDescriptors, and kDatabaseDescriptors for each of
//    `databases` that the process does not hold open yet (the analytics library opens
//    them on its own queues, perhaps only after this check).
// Whether they are free is tried, not counted: they are taken (duplicates of standard
// input) and given back at once, so a descriptor number beyond the limit, inherited from a
// launcher, is no error.
std::optional<std::string> lackOfRoomToServe(const std::vector<std::filesystem::path>& databases);

}  // namespace tallify
