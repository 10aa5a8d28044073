#pragma once

#include <cstddef>
#include <filesystem>

namespace tallify {

// The most bytes the absolute path of a database file may have. The store library keeps
// 512 bytes for a database's path and refuses to open one whose journal ("-journal"
// appended) would not fit in them, whatever the journal mode: a path of 505 bytes fails
// with "unable to open database file" before anything is written.
inline constexpr size_t kDatabasePathLimit = 512 - 8;

// `home` as the store library sees the files below it: absolute, its links resolved. A
// home not made yet is its nearest existing folder, resolved, with the rest appended (".."
// in the rest taken lexically, as the folders will be made). When the existing part cannot
// be resolved (a folder that cannot be searched), the home made absolute and lexically
// normal: the store's opening then meets what is wrong with it. No trailing separator.
std::filesystem::path resolvedHome(const std::filesystem::path& home);

// The most bytes a resolved home may have so that the file at `below` (its path from the
// home, e.g. "Documents/Tallify.sqlite") is a database the store library opens; 0 when no
// home can hold it.
size_t longestHomeFor(const std::filesystem::path& below);

}  // namespace tallify
