// The running program in the process state a launcher, a shell or a service manager may
// hand it: standard descriptors closed, stop signals blocked (one of them perhaps already
// pending). Whatever it was given, it serves, stops only on a stop signal, saves what a
// page changed, and ends with the status the README gives.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using foundation::PlistValue;

fs::path preferencesFile(const fs::path& home) { return home / "Library" / "Preferences" / "com.tallify.app.plist"; }

// The default currency the preferences file of `home` holds; "<none>" when none.
std::string storedDefaultCurrency(const fs::path& home) {
  const std::string bytes = testsupport::bytesOf(preferencesFile(home));
  const auto value =
      foundation::PropertyListSerialization::propertyListWithData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const auto* values = value ? value->asDictionary() : nullptr;
  if (!values) return "<none>";
  const auto found = values->find("defaultCurrency");
  const std::string* text = found == values->end() ? nullptr : found->second.asString();
  return text ? *text : "<none>";
}

// Changes the default currency on the page of the program serving at `address`.
bool changeDefaultCurrency(const std::pair<int, std::string>& address) {
  testsupport::RunningPage page(address.first, address.second);
  return page.tapButton("Settings") && page.tapRow("Default currency") && page.tapRow("AED");
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The address the program serving `home` noted in its lock file, with the access token it
// keeps in the home: for a program whose output goes nowhere. Waits until it is noted.
std::optional<std::pair<int, std::string>> notedAddress(const fs::path& home) {
  const fs::path lock = home / "tallify.lock";
  const fs::path token = home / "Library" / "Application Support" / "AccessToken";
  const std::string start = "http://127.0.0.1:";
  if (!testsupport::waitUntil([&] { return testsupport::bytesOf(lock).rfind(start, 0) == 0; })) return std::nullopt;
  const std::string line = trimmed(testsupport::bytesOf(lock));
  return std::make_pair(std::stoi(line.substr(start.size())), trimmed(testsupport::bytesOf(token)));
}

// Where `/proc/<pid>/fd/<fd>` leads; "" when it cannot be read.
std::string descriptorTarget(pid_t pid, int fd) {
  std::error_code failed;
  const auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), failed);
  return failed ? "" : target.string();
}

// The first file of `home` holding one of `lines`, "" when none does.
std::string fileHoldingOneOf(const fs::path& home, const std::vector<std::string>& lines) {
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = testsupport::bytesOf(entry.path());
    for (const auto& line : lines) {
      if (bytes.find(line) != std::string::npos) return entry.path().string() + " holds \"" + line + "\"";
    }
  }
  return "";
}

using LaunchedProcessRunningProgram = testsupport::ProgramHomeTest;

TEST_F(LaunchedProcessRunningProgram, ClosedStandardDescriptorsAreOpenedOnDevNullAndTheProgramServesUntilStopped) {
  const char* program = std::getenv("TALLIFY_APP");
  ASSERT_NE(program, nullptr);
  const struct {
    const char* closed;  // as a shell closes them before it starts the program
    std::vector<int> descriptors;
  } rows[] = {
      {"<&- >&-", {0, 1}},
      {">&- 2>&-", {1, 2}},
      {"<&- >&- 2>&-", {0, 1, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.closed);
    fs::remove_all(home_);
    const std::vector<std::string> launch = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + row.closed,
                                             program};
    testsupport::TallifyProcess running(home_, {}, {}, launch);
    ASSERT_TRUE(running.started());
    const auto address = notedAddress(home_);
    ASSERT_TRUE(address) << "the program noted no address: " << running.output();
    for (int fd : row.descriptors) EXPECT_EQ(descriptorTarget(running.pid(), fd), "/dev/null") << "descriptor " << fd;
    EXPECT_TRUE(changeDefaultCurrency(*address)) << "the default currency changes on the page";
    EXPECT_EQ(running.stop(), 0) << running.output();
    EXPECT_EQ(storedDefaultCurrency(home_), "AED") << "the change is saved";
    EXPECT_EQ(fileHoldingOneOf(home_, {"currencies count", "Tallify is running at", "Tallify stopped",
                                       "Tallify: data in", "tallify:"}),
              "")
        << "a file of the home took the program's output";
  }
}

// A launcher that blocks `blocked` (and, with `pendingBeforeExec`, sends itself `sent`
// while they are blocked) before it starts the program, as some supervisors and language
// runtimes leave the signal mask.
std::vector<std::string> launchBlocking(const std::vector<std::string>& blocked, const char* sent,
                                        bool pendingBeforeExec) {
  std::string names;
  for (const auto& name : blocked) names += (names.empty() ? "" : ", ") + std::string("POSIX::SIG") + name;
  std::string script = "use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(" + names + ")) or die $!; ";
  if (pendingBeforeExec) script += std::string("kill('") + sent + "', $$) or die $!; ";
  script += "exec { $ARGV[0] } @ARGV or die $!;";
  return {"/usr/bin/perl", "-e", script, std::getenv("TALLIFY_APP")};
}

TEST_F(LaunchedProcessRunningProgram, AStopSignalTheLauncherBlockedEndsTheProgramAfterSaving) {
  ASSERT_NE(std::getenv("TALLIFY_APP"), nullptr);
  const struct {
    std::vector<std::string> blocked;
    const char* sent;
    int number;
  } rows[] = {
      {{"TERM"}, "TERM", SIGTERM},
      {{"INT"}, "INT", SIGINT},
      {{"HUP"}, "HUP", SIGHUP},
      {{"INT", "TERM", "HUP"}, "TERM", SIGTERM},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sent);
    fs::remove_all(home_);
    testsupport::TallifyProcess running(home_, {}, {}, launchBlocking(row.blocked, row.sent, false));
    const auto address = running.address();
    ASSERT_TRUE(address) << running.output();
    EXPECT_TRUE(changeDefaultCurrency(*address)) << "the default currency changes on the page";
    running.signal(row.number);
    EXPECT_EQ(running.waitForExit(), 0) << running.output();
    EXPECT_NE(running.output().find("Tallify stopped\n"), std::string::npos) << running.output();
    EXPECT_EQ(storedDefaultCurrency(home_), "AED") << "the change answered before the signal is saved";
  }
}

TEST_F(LaunchedProcessRunningProgram, AStopSignalPendingSinceBeforeTheStartEndsItBeforeItTouchesTheHome) {
  ASSERT_NE(std::getenv("TALLIFY_APP"), nullptr);
  testsupport::TallifyProcess running(home_, {}, {}, launchBlocking({"TERM"}, "TERM", true));
  EXPECT_EQ(running.waitForExit(), 0) << running.output();
  EXPECT_NE(running.output().find("Tallify stopped\n"), std::string::npos) << running.output();
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_))) << "the home was made";
}

}  // namespace
}  // namespace tallify
