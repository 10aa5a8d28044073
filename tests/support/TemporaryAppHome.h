#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"

namespace testsupport {

// For tests: makes a fresh empty directory the current app home while alive, then
// restores the previous home and deletes the directory with everything in it.
// In-memory user-defaults domains are forgotten on both ends, so each test starts with
// empty stores and nothing is written into the vanished directory at process exit.
// Not for tests that run in parallel threads against different homes.
class ScopedTemporaryAppHome {
 public:
  ScopedTemporaryAppHome() : previous_(foundation::AppHome::current().root()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallify-home-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      throw std::runtime_error("cannot create a temporary app home in " + pattern);
    }
    root_ = pattern;
    foundation::UserDefaults::discardInMemoryDomains();
    foundation::AppHome::setCurrent(root_);
  }

  ~ScopedTemporaryAppHome() {
    foundation::UserDefaults::discardInMemoryDomains();
    foundation::AppHome::setCurrent(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  ScopedTemporaryAppHome(const ScopedTemporaryAppHome&) = delete;
  ScopedTemporaryAppHome& operator=(const ScopedTemporaryAppHome&) = delete;

  // The temporary home's directory (absolute).
  const std::filesystem::path& root() const { return root_; }
  foundation::AppHome home() const { return foundation::AppHome(root_); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path root_;
};

}  // namespace testsupport
