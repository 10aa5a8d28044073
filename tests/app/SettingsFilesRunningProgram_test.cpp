// The running program and the files it only reads, which the user's own links may lead
// anywhere: to a FIFO no one writes to, to /dev/zero. It serves, opens a trip and stops on
// SIGTERM with its whole way out, saying once which file it did not use and why.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

using SettingsFilesRunningProgram = testsupport::ProgramHomeTest;

// Opens the seeded trip and its report on the page of `program`, waiting for each answer.
void openTheTripAndItsReport(TallifyProcess& program) {
  ASSERT_TRUE(program.started());
  const auto address = program.address();
  ASSERT_TRUE(address) << program.output();
  testsupport::RunningPage page(address->first, address->second);
  EXPECT_TRUE(page.tapRow("Paris")) << "the trip opens";
  EXPECT_TRUE(page.tapButton("Report")) << "and answers on its screen";
}

TEST_F(SettingsFilesRunningProgram, AFileLinkedToAFIFOOrADeviceHoldsNeitherATripNorTheStop) {
  const fs::path fifo = root_ / "fifo", keychain = root_ / "keychain";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    fs::path link;
    fs::path target;
    std::string said;  // after the link's path
    std::string before;
    bool once;  // said once for the run, not at each read (mail says it whenever it is asked)
  } cases[] = {
      {"smtp.json", home_ / "Library" / "Application Support" / "smtp.json", fifo, " is a FIFO, not a file",
       "Mail is not set up: ", false},
      {"AppEnvironment.plist", home_ / "Library" / "AppEnvironment.plist", "/dev/zero",
       " is a character device, not a file; its defaults are used instead", "App environment: ", true},
      {"the keychain's store", keychain / "generic-passwords.plist", fifo,
       " is a FIFO, not a file; the keychain is not used until it can be read", "Keychain: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    fs::remove_all(keychain);
    ASSERT_TRUE(testsupport::seedStore(home_, "report"));
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(c.target, c.link);

    TallifyProcess program(home_, {}, {"TALLIFY_KEYCHAIN_DIR=" + keychain.string()});
    ASSERT_NO_FATAL_FAILURE(openTheTripAndItsReport(program));
    EXPECT_TRUE(program.waitForOutput(c.before + c.link.string() + c.said)) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
    const std::string output = program.output();
    EXPECT_NE(output.find("Tallify stopped"), std::string::npos) << output;
    EXPECT_EQ(output.find("background work left unfinished"), std::string::npos) << output;
    const std::string told = c.before + c.link.string();
    if (c.once) {
      EXPECT_EQ(output.find(told), output.rfind(told)) << "said once: " << output;
    }
  }
}

// A settings file of 20,000 numbers too large for a double (120 KB, well within its cap):
// the trip opens, mail says which of them it could not use, as written, and SIGTERM stops
// the program with its whole way out.
TEST_F(SettingsFilesRunningProgram, ASettingsFileFullOfNumbersTooLargeHoldsNeitherATripNorTheStop) {
  ASSERT_TRUE(testsupport::seedStore(home_, "report"));
  std::string json = R"({"host": "h.example.org", "from": "f@example.org", "port": 1e400, "x": [1e400)";
  for (int i = 1; i < 20000; ++i) json += ",1e400";
  json += "]}";
  const fs::path settings = home_ / "Library" / "Application Support" / "smtp.json";
  fs::create_directories(settings.parent_path());
  { std::ofstream(settings) << json; }

  TallifyProcess program(home_, {}, {"TALLIFY_KEYCHAIN_DIR=" + (root_ / "keychain").string()});
  ASSERT_NO_FATAL_FAILURE(openTheTripAndItsReport(program));
  EXPECT_TRUE(program.waitForOutput("Mail is not set up: the SMTP port \"1e400\" is out of range")) << program.output();
  EXPECT_EQ(program.stop(), 0) << program.output();
  EXPECT_NE(program.output().find("Tallify stopped"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace tallify
