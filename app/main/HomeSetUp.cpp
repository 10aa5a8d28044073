#include "app/main/HomeSetUp.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main/HomeLock.h"
#include "platform/dispatch/MainActivity.h"
#include "platform/messageui/MailSettings.h"
#include "platform/photos/Photos.h"
#include "platform/vorareutilities/AppEnvironment.h"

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
  // Before anything is changed: the token is deleted only from the user's own folders. A
  // folder its owner cannot list is judged after the narrowing, which opens each folder it
  // narrows to its owner.
  return onlyOwnEntries(home, homeEntryRules(home, accessTokenFile), foundation::UnlistedFolders::PassOver);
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
  auto narrowing = home.secure(&homeError);
  if (!narrowing) {
    std::fprintf(stderr, "tallify: %s\n", homeError.localizedDescription.c_str());
    return std::nullopt;
  }
  // While the home was open, another account could have put its own entry in a place
  // examined above; from now on it cannot. What is in a folder that still cannot be listed
  // stays unknown, and the program could write through a link in it.
  if (!onlyOwnEntries(home, rules, foundation::UnlistedFolders::Refuse)) return std::nullopt;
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

void reachedStartStep(const char* step) {
  const char* ending = std::getenv("TALLIFY_TEST_END_START_AT");
  if (ending && std::strcmp(ending, step) == 0) ::raise(SIGKILL);
  dispatch::holdIfTestAsks(step);
}

}  // namespace tallify
