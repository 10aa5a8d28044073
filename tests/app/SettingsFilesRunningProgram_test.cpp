// The running program and the files it only reads, which the user's own links may lead
// anywhere: to a FIFO no one writes to, to /dev/zero. It serves, opens a trip and stops on
// SIGTERM with its whole way out, saying once which file it did not use and why.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

using SettingsFilesRunningProgram = testsupport::ProgramHomeTest;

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
    ASSERT_TRUE(program.started());
    const auto address = program.address();
    ASSERT_TRUE(address) << program.output();
    testsupport::RunningPage page(address->first, address->second);
    EXPECT_TRUE(page.tapRow("Paris")) << "the trip opens";
    EXPECT_TRUE(page.tapButton("Report")) << "and answers on its screen";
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

}  // namespace
}  // namespace tallify
