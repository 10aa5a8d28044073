/*
 * Keeps one identifier per installation in a file under the app home's support folder. The file is
 * read back when it holds 1 to 64 letters, digits, dashes or underscores; otherwise a new random
 * identifier is written in its place. Each request runs the load-or-create step under the
 * service's mutex and remembers the answer so a change can be noticed. It then posts the change
 * notification outside the lock and hands the result to the completion on the global queue.
 * Deletion takes the same mutex, so it never interleaves with a write.
 */
#include "platform/hostframework/RADOzuraviraduvs.h"

#include <filesystem>

#include "platform/console/Console.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SettingsFile.h"
#include "platform/security/UUID.h"

namespace hostframework {
namespace {

std::optional<std::filesystem::path> idFile(foundation::Error* error) {
  auto support = foundation::AppHome::current().directory(foundation::AppHome::Directory::ApplicationSupport, error);
  if (!support) return std::nullopt;
  return *support / "Installations" / "ID";
}

// Example: "ab-9_Z" passes, while "ab cd" fails at the space, and so do an empty text and one of
// 65 characters.
bool isPlausibleID(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<RADOzuraviraduvs> RADOzuraviraduvs::installations() {
  static auto shared = std::make_shared<RADOzuraviraduvs>();
  return shared;
}

std::optional<std::string> RADOzuraviraduvs::loadOrCreate(foundation::Error* error, bool* created) {
  auto path = idFile(error);
  if (!path) return std::nullopt;
  const foundation::SettingsFile kept = foundation::readOwnFile(*path, kMaximumIDFileBytes);
  if (kept.read()) {
    std::string text(kept.bytes.begin(), kept.bytes.end());
    if (isPlausibleID(text)) return text;
  }
  // One not read for want of a descriptor may be sound: it is kept, and asked for again.
  if (kept.wantedADescriptor()) {
    *error = foundation::Error{kErrorDomain, 2, kept.reason, {}};
    return std::nullopt;
  }
  // What is wrong with the one kept, said once it is replaced: an identifier is not lost
  // without a word.
  std::string damage;
  // A missing file is simply a first request and writes no message. A file that was read but is
  // implausible is reported by its path; any other failed read is reported by the reader's reason.
  if (kept.read()) damage = path->string() + " holds no installation ID";
  if (!kept.read() && kept.outcome != foundation::SettingsFile::Outcome::Missing) damage = kept.reason;
  std::string fresh = security::randomUUIDString();
  if (fresh.empty()) {
    *error = foundation::Error{kErrorDomain, 1, "No random identifier could be made", {}};
    return std::nullopt;
  }
  // The folder is made owner-only (0700) before the atomic write. If either step fails, that call
  // sets error and the caller's created flag stays false.
  if (!foundation::FileManager::createDirectoryAtPath(path->parent_path(), error, 0700) ||
      !foundation::FileManager::writeAtomically(std::string_view(fresh), *path, error)) {
    return std::nullopt;
  }
  if (!damage.empty()) {
    console::writeLine(console::Channel::StandardError,
                       "Installations: " + damage + "; replaced by a new installation ID");
  }
  *created = true;
  return fresh;
}

void RADOzuraviraduvs::installationIDWithCompletion(Completion completion) {
  std::optional<std::string> identifier;
  foundation::Error error;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    bool created = false;
    identifier = loadOrCreate(&error, &created);
    if (identifier) {
      // The first answer in a process that finds a kept file posts nothing, because lastAnswered_
      // is still empty. A newly made identifier always posts.
      changed = created || (lastAnswered_ && *lastAnswered_ != *identifier);
      lastAnswered_ = identifier;
    }
  }
  // Posted after the lock is released and before the completion is queued.
  if (changed) foundation::NotificationCenter::defaultCenter().post(kIDDidChangeNotification);
  std::optional<foundation::Error> failure;
  if (!identifier) failure = error;
  dispatch::Queue::global()->async([completion = std::move(completion), identifier, failure] {
    if (completion) completion(identifier, failure);
  });
}

bool RADOzuraviraduvs::deleteInstallation(foundation::Error* error) {
  std::lock_guard lock(mutex_);
  // Where no folder can be had, no identifier can be read either.
  auto path = idFile(nullptr);
  // A missing file counts as already deleted. Holding the mutex keeps a concurrent request from
  // writing a new file between this check and the removal.
  if (!path || !foundation::FileManager::fileExistsAtPath(*path)) return true;
  return foundation::FileManager::removeItemAtPath(*path, error);
}

}  // namespace hostframework
