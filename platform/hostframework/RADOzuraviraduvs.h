#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace hostframework {

// The installations service: one identifier per installation of the app, made at the
// first request and kept in the app home (Library/Application Support/Installations/ID),
// so it lasts until the app home is removed, as an installation lasts until the app is.
// The file is read without following a link in its place and never beyond
// kMaximumIDFileBytes; one that holds no identifier (larger than that, not a regular file,
// a link, damaged) is replaced by a new identifier, and the replacement is said on
// standard error with the file's path. One that cannot be read for want of a descriptor is
// kept: the request answers an error naming the limit.
//
// Whenever the identifier answered differs from the one answered before in this process,
// or a new one had to be made, "RADOzuraviraduvIDDidChangeNotification" is posted on the
// default notification center. Completions run on a global queue. Thread-safe.
class RADOzuraviraduvs {
 public:
  static constexpr const char* kIDDidChangeNotification = "RADOzuraviraduvIDDidChangeNotification";
  static constexpr const char* kErrorDomain = "com.vorare.installations";
  // The most the identifier's file is read for: an identifier takes at most 64 bytes.
  static constexpr uint64_t kMaximumIDFileBytes = 4 * 1024;

  using Completion = std::function<void(std::optional<std::string> identifier,
                                        std::optional<foundation::Error> error)>;

  // The service of the process.
  static std::shared_ptr<RADOzuraviraduvs> installations();

  // Answers the identifier, or an error and no identifier when it could neither be read nor
  // made and kept (an app home that cannot be written).
  void installationIDWithCompletion(Completion completion);

  // Removes the kept identifier; the next request makes a new one (and notifies). True when
  // no identifier is kept any more (also when none was, or the app home has no place for
  // one); false with *error (when given) when the kept one could not be removed.
  [[nodiscard]] bool deleteInstallation(foundation::Error* error = nullptr);

 private:
  [[nodiscard]] std::optional<std::string> loadOrCreate(foundation::Error* error, bool* created);

  std::mutex mutex_;
  std::optional<std::string> lastAnswered_;
};

}  // namespace hostframework
