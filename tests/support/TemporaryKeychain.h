#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// For tests: points the keychain store (security::keychainDirectory) at a fresh empty
// directory while alive, then restores the previous setting and deletes the directory.
// The directory lies outside any app home, as the real store does.
class ScopedTemporaryKeychain {
 public:
  static constexpr const char* kVariable = "TALLIFY_KEYCHAIN_DIR";

  ScopedTemporaryKeychain() {
    if (const char* previous = ::getenv(kVariable)) previous_ = previous;
    root_ = makeTemporaryRoot();
    directory_ = root_ / "keychain";
    ::setenv(kVariable, directory_.c_str(), 1);
  }
  ~ScopedTemporaryKeychain() {
    if (previous_) {
      ::setenv(kVariable, previous_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScopedTemporaryKeychain(const ScopedTemporaryKeychain&) = delete;
  ScopedTemporaryKeychain& operator=(const ScopedTemporaryKeychain&) = delete;

  // The store's directory (created by the store at its first use).
  const std::filesystem::path& directory() const { return directory_; }

  // A fresh empty directory under the system's temporary folder.
  static std::filesystem::path makeTemporaryRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallify-keychain-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    return pattern;
  }

 private:
  std::optional<std::string> previous_;
  std::filesystem::path root_;
  std::filesystem::path directory_;
};

}  // namespace testsupport
