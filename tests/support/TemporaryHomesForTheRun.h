#pragma once

// A test program that includes this header runs in temporary homes from before its first
// test to its exit: the app home (where user defaults, databases and files go) and the
// keychain store are fresh directories under the system's temporary folder, so no test reads
// or writes the user's own (~/.local/share/tallify, ~/.config/tallify-keychain), whichever
// path reaches them: a fixture that forgot its ScopedTemporaryAppHome, a write queued past a
// test's end, a first open, a program or child process the test starts (they inherit the
// variables). Tests that need homes of their own still make them with
// ScopedTemporaryAppHome and ScopedTemporaryKeychain, which put these back at their end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TemporaryKeychain.h"

namespace testsupport {

// Points $TALLIFY_HOME (and the process's current app home) and $TALLIFY_KEYCHAIN_DIR at
// fresh directories, then deletes them after the last test. A variable already set (and not
// empty, as the product reads them) is kept: a child process a test starts shares its
// parent's homes, and a run may be pointed at a home on purpose. Nothing is put back at the
// end, so a write that comes later still lands in the (deleted) temporary directory.
class TemporaryHomesForTheRun : public ::testing::Environment {
 public:
  static constexpr const char* kAppHomeVariable = "TALLIFY_HOME";

  void SetUp() override {
    if (!isSet(kAppHomeVariable)) {
      appHome_ = makeDirectory("tallify-run-home-XXXXXX");
      ::setenv(kAppHomeVariable, appHome_->c_str(), 1);
      foundation::UserDefaults::discardInMemoryDomains();
      foundation::AppHome::setCurrent(*appHome_);
    }
    if (!isSet(ScopedTemporaryKeychain::kVariable)) {
      keychain_ = ScopedTemporaryKeychain::makeTemporaryRoot();
      ::setenv(ScopedTemporaryKeychain::kVariable, (*keychain_ / "keychain").c_str(), 1);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (appHome_) {
      foundation::UserDefaults::discardInMemoryDomains();
      std::filesystem::remove_all(*appHome_, ignored);
    }
    if (keychain_) std::filesystem::remove_all(*keychain_, ignored);
  }

 private:
  static bool isSet(const char* name) {
    const char* value = ::getenv(name);
    return value && *value;
  }
  static std::filesystem::path makeDirectory(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    return pattern;
  }

  std::optional<std::filesystem::path> appHome_;
  std::optional<std::filesystem::path> keychain_;
};

// Registered once per program, however many of its files include this header.
inline ::testing::Environment* const kTemporaryHomesForTheRun =
    ::testing::AddGlobalTestEnvironment(new TemporaryHomesForTheRun);

}  // namespace testsupport
