#include "app/main/HomeSetUp.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/experiments/ZEXDatabase.h"
#include "analytics/store/ZIVDatabase.h"
#include "app/HomePathLength.h"
#include "app/main/HomeLock.h"
#include "platform/dispatch/MainActivity.h"
#include "platform/foundation/PreferencesLeftovers.h"
#include "platform/messageui/MailSettings.h"
#include "platform/photos/Photos.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "screens/trips/TallifyContainer.h"

namespace tallify {
namespace {

using Directory = foundation::AppHome::Directory;

// Says on standard error why the start ends when the home's places hold an entry that is
// not the user's own. Whether they hold none.
bool onlyOwnEntries(const foundation::AppHome& home, const foundation::HomeEntryRules& rules,
                    foundation::UnlistedFolders unlisted) {
  const auto strange = foundation::firstStrangeHomeEntry(home, rules, unlisted);
  if (strange) std::fprintf(stderr, "tallify: %s\n", strange->message().c_str());
  return !strange;
}

// The store's path from the home.
std::filesystem::path storeBelowHome(const foundation::AppHome& home) {
  return (home.pathFor(Directory::Documents) / TallifyContainer::kStoreFileName).lexically_relative(home.root());
}

// A database the program runs on without, by its path from the home.
struct DispensableDatabase {
  const char* name;
  std::filesystem::path below;
  const char* without;  // what the program is without when the database cannot be opened
};

// The analytics library's databases, the one whose loss costs the most first. The library
// keeps them in the current home; their paths from a home are the same in every home.
std::vector<DispensableDatabase> analyticsDatabases() {
  const auto below = [](const char* file) {
    return std::filesystem::path(analytics::applicationSupportPath(file))
        .lexically_relative(foundation::AppHome::current().root());
  };
  return {{"analytics database", below(analytics::ZIVDatabase::kDatabaseName), "analytics collection is off"},
          {"experiments database", below(analytics::ZEXDatabase::kFileName),
           "the experiments it fetches are not kept"}};
}

// "the home <home> is <length> bytes long; its <database>'s path would pass the <limit>
// bytes a database path may have", naming where the home leads when that is not its path.
std::string homeTooLongFor(const foundation::AppHome& home, const std::filesystem::path& resolved,
                           const std::string& database) {
  std::string named = home.root().string();
  if (resolved != home.root()) named += " (" + resolved.string() + ")";
  return "the home " + named + " is " + std::to_string(resolved.native().size()) + " bytes long; its " + database +
         "'s path would pass the " + std::to_string(kDatabasePathLimit) + " bytes a database path may have";
}

// Whether the home, `resolved` where it leads, is short enough for its store: nothing could
// be saved in one that is not, and the start ends after saying on standard error why.
bool roomForStore(const foundation::AppHome& home, const std::filesystem::path& resolved) {
  const size_t longest = longestHomeFor(storeBelowHome(home));
  if (resolved.native().size() <= longest) return true;
  std::fprintf(stderr, "tallify: %s: choose a home of at most %zu bytes.\n",
               homeTooLongFor(home, resolved, "store").c_str(), longest);
  return false;
}

// Says on standard error what the program is without in a home, `resolved` where it leads,
// too long for an analytics database, and how long a home may be to have every database.
void sayDatabasesLeftOut(const foundation::AppHome& home, const std::filesystem::path& resolved) {
  const auto databases = analyticsDatabases();
  size_t longestForAll = longestHomeFor(storeBelowHome(home));
  for (const auto& database : databases) longestForAll = std::min(longestForAll, longestHomeFor(database.below));
  for (const auto& database : databases) {
    if (resolved.native().size() <= longestHomeFor(database.below)) continue;
    std::fprintf(stderr, "tallify: %s, so %s: a home of at most %zu bytes has room for all its databases.\n",
                 homeTooLongFor(home, resolved, database.name).c_str(), database.without, longestForAll);
    return;
  }
}

// Why the access token at `file` may have been read by others, or "" when it cannot have
// been.
std::string tokenExposure(const foundation::AppHome& home, const std::filesystem::path& file) {
  struct stat facts {};
  if (::lstat(file.c_str(), &facts) != 0) return "";
  if (facts.st_uid != ::geteuid()) return "another account owned the access token";
  return home.wasReadableByOthers(file) ? "other users could read the access token" : "";
}

}  // namespace

foundation::HomeEntryRules homeEntryRules(const foundation::AppHome& home, const std::filesystem::path& accessTokenFile) {
  foundation::HomeEntryRules rules;
  rules.places = {HomeLock::lockFile(home), home.pathFor(Directory::Documents), home.pathFor(Directory::Library),
                  home.pathFor(Directory::Temporary), photos::picturesFolder(home)};
  rules.mayBeLinks = {home.pathFor(Directory::ApplicationSupport) / messageui::MailSettings::settingsFile().filename(),
                      vorare::AppEnvironment::settingsFilePath(home)};
  rules.mayBelongToOthers = {accessTokenFile};
  return rules;
}

bool examineHomeUntouched(const foundation::AppHome& home, const std::filesystem::path& accessTokenFile) {
  // Measured where the store library will find it.
  const std::filesystem::path resolved = resolvedHome(home.root());
  if (!roomForStore(home, resolved)) return false;
  // Before anything is changed: the token is deleted only from the user's own folders. A
  // folder its owner cannot list is judged after the narrowing, which opens each folder it
  // narrows to its owner.
  if (!onlyOwnEntries(home, homeEntryRules(home, accessTokenFile), foundation::UnlistedFolders::PassOver)) {
    return false;
  }
  sayDatabasesLeftOut(home, resolved);
  return true;
}

std::optional<std::string> prepareHome(const foundation::AppHome& home, const std::filesystem::path& accessTokenFile) {
  const auto rules = homeEntryRules(home, accessTokenFile);
  // Asked before the narrowing below closes the home. Deleted before it, so that a start
  // ended anywhere from here on leaves either the home as open as it was, which the next
  // start finds so again, or no token, for which the next start makes a new one.
  const std::string exposure = tokenExposure(home, accessTokenFile);
  if (!exposure.empty()) {
    reachedStartStep("exposure-found");
    if (::unlink(accessTokenFile.c_str()) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "tallify: %s, %s, and it cannot be deleted: %s. Delete it, then start Tallify again.\n",
                   exposure.c_str(), accessTokenFile.c_str(), std::strerror(errno));
      return std::nullopt;
    }
    reachedStartStep("token-removed");
  }
  foundation::Error homeError;
  auto narrowing = home.secure(rules.places, &homeError);
  if (!narrowing) {
    std::fprintf(stderr, "tallify: %s\n", homeError.localizedDescription.c_str());
    return std::nullopt;
  }
  // While the home was open, another account could have put its own entry in a place
  // examined above; from now on it cannot. What is in a folder that still cannot be listed
  // stays unknown, and the program could write through a link in it. A folder where a
  // preferences file belongs is left as found, and nothing is written in it.
  auto narrowedRules = rules;
  narrowedRules.notEntered = narrowing->leftAsFound;
  if (!onlyOwnEntries(home, narrowedRules, foundation::UnlistedFolders::Refuse)) return std::nullopt;
  // Only the holder of the lock may: another program's write may be under way.
  foundation::removePreferencesLeftovers(home);
  reachedStartStep("home-narrowed");
  if (!narrowing->narrowed.empty()) {
    std::fprintf(stderr, "tallify: took the access of other users away from %zu item(s) in %s\n",
                 narrowing->narrowed.size(), home.root().c_str());
  }
  for (const auto& path : narrowing->failed) {
    std::fprintf(stderr, "tallify: could not take the access of other users away from %s\n", path.c_str());
  }
  return exposure;
}

std::vector<std::filesystem::path> analyticsDatabaseFiles(const foundation::AppHome& home) {
  std::vector<std::filesystem::path> files;
  for (const auto& database : analyticsDatabases()) files.push_back(home.root() / database.below);
  return files;
}

void reachedStartStep(const char* step) {
  const char* ending = std::getenv("TALLIFY_TEST_END_START_AT");
  if (ending && std::strcmp(ending, step) == 0) ::raise(SIGKILL);
  dispatch::holdIfTestAsks(step);
}

}  // namespace tallify
