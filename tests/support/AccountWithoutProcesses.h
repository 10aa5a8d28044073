#pragma once

// For the tests that run a program as another account under a limit on processes and
// threads (ulimit -u), which counts every process of the account wherever it runs (another
// test's, a daemon's): an account ID that no process has, so that the limit counts the
// program's own alone.

#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace testsupport {

// Whether a process has `uid` as its real, effective, saved or file-system user ID.
inline bool accountHasProcesses(uid_t uid) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) != 0) continue;
      std::istringstream ids(line.substr(4));
      for (uid_t id = 0; ids >> id;) {
        if (id == uid) return true;
      }
      break;
    }
  }
  return false;
}

// An account ID that no process has now, from 16 of this test process's own (by its
// process ID, so that test processes running side by side pick apart; far above the IDs a
// system gives its accounts and users). Nothing when each of them has a process.
inline std::optional<uid_t> accountWithoutProcesses() {
  constexpr uid_t kFirst = 2'000'000'000, kPerProcess = 16;
  const uid_t first = kFirst + static_cast<uid_t>(::getpid() % 4'000'000) * kPerProcess;
  for (uid_t uid = first; uid < first + kPerProcess; ++uid) {
    if (!accountHasProcesses(uid)) return uid;
  }
  return std::nullopt;
}

}  // namespace testsupport
