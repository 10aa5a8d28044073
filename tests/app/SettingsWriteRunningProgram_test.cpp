// The running program and a write of its settings that the system refuses: its file-size
// limit lowered to 0 while it serves, as `prlimit --pid` lowers it. The choice applies, and
// the page says at once that it is not saved and why; a stop that still cannot write it ends
// with status 1 naming what is lost, one that can (the limit lifted) writes it and ends with
// 0; a forced end names it among what is not saved. The next start shows what reached the
// preferences file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/app/ProgramHold.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::RunningPage;
using testsupport::TallifyProcess;

constexpr const char* kFileSizeLimitAlert =
    "Your choice is in use but could not be saved: Tallify's preferences would pass the file-size limit Tallify runs "
    "under (ulimit -f). Tallify tries again with your next change and when it ends.";

// The soft file-size limit of the running process `pid` set to `soft`, its hard limit as
// it is; `was` gets the soft limit before. False when it could not be set.
bool setFileSizeLimitOf(pid_t pid, rlim_t soft, rlim_t* was = nullptr) {
  rlimit now{};
  if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &now) != 0) return false;
  if (was) *was = now.rlim_cur;
  now.rlim_cur = soft;
  return ::prlimit(pid, RLIMIT_FSIZE, &now, nullptr) == 0;
}

// The line of `text` that holds `part`; "" when none does.
std::string lineWith(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return "";
  const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

enum class Ending {
  StopUnderTheLimit,  // SIGTERM, the limit still 0
  StopLimitLifted,    // the limit as it was again, then SIGTERM
  Forced,             // SIGTERM and Ctrl-C while an answer to the page is held
};

using SettingsWriteRunningProgram = testsupport::ProgramHomeTest;

TEST_F(SettingsWriteRunningProgram, ASettingNotWrittenIsSaidOnThePageAndAtTheEnd) {
  const fs::path preferences = home_ / "Library" / "Preferences" / "com.tallify.app.plist";
  const auto pickAFN = [](RunningPage& page) { return page.tapRow("Default currency") && page.tapRow("AFN"); };
  const struct {
    const char* name;
    std::function<bool(RunningPage&)> change;  // on the settings list, under the limit
    const char* shownAfter;                    // on the settings list once changed
    Ending ending;
    const char* lost;  // what the end names as not saved; nullptr: nothing
    const char* shownNext;  // on the settings list of the next start
  } rows[] = {
      {"the default currency, the stop under the limit", pickAFN, "AFN", Ending::StopUnderTheLimit,
       "the default currency (AFN)", "AED"},
      {"the default currency, the limit lifted before the stop", pickAFN, "AFN", Ending::StopLimitLifted, nullptr,
       "AFN"},
      {"the photos switch, the stop under the limit",
       [](RunningPage& page) { return page.tapRow("Photos to camera roll") && page.toggleSwitch(); }, nullptr,
       Ending::StopUnderTheLimit, "the photos switch (off)", "On"},
      {"the default currency, a forced end", pickAFN, "AFN", Ending::Forced, "the default currency (AFN)", "AED"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(home_);
    testsupport::Hold hold(root_ / "hold");
    {
      TallifyProcess program(home_, {}, hold.environment("answering"));
      const auto address = program.address();
      ASSERT_TRUE(address) << program.output();
      RunningPage page(address->first, address->second);
      // The earlier choices, written: AED, and the photos switch on.
      ASSERT_TRUE(page.tapButton("Settings") && page.tapRow("Default currency") && page.tapRow("AED") &&
                  page.shows("On") && !page.shows("Not saved"))
          << program.output();
      rlim_t before = 0;
      ASSERT_TRUE(setFileSizeLimitOf(program.pid(), 0, &before));

      ASSERT_TRUE(row.change(page)) << program.output();
      EXPECT_TRUE(page.shows("Not saved") && page.shows(kFileSizeLimitAlert)) << program.output();
      if (row.shownAfter) {
        EXPECT_TRUE(page.shows(row.shownAfter) && !page.shows("AED")) << "the list, the picker closed";
      }
      EXPECT_TRUE(page.tapButton("OK"));

      if (row.ending == Ending::Forced) {
        ASSERT_TRUE(hold.make());
        std::thread asking([&page] { (void)page.state(); });
        const bool held = hold.waitUntilHeld(program);
        EXPECT_TRUE(held) << program.output();
        program.signal(SIGTERM);
        if (held) program.signal(SIGINT);
        EXPECT_EQ(program.waitForExit(), 1) << program.output();
        asking.join();
        const std::string line = lineWith(program.output(), "tallify: the way out did not finish: ");
        EXPECT_NE(line.find("while Tallify was answering the page; not saved: "), std::string::npos) << line;
        EXPECT_NE(line.find(row.lost), std::string::npos) << program.output();
      } else {
        if (row.ending == Ending::StopLimitLifted) {
          ASSERT_TRUE(setFileSizeLimitOf(program.pid(), before));
        }
        EXPECT_EQ(program.stop(), row.lost ? 1 : 0) << program.output();
        const std::string said = program.output();
        const std::string notSaved = "Tallify could not save its settings to its preferences " + preferences.string();
        if (row.lost) {
          const std::string line = lineWith(said, notSaved);
          EXPECT_NE(line.find(std::string("(not saved: ") + row.lost), std::string::npos) << said;
          EXPECT_NE(line.find("; they are lost. Writing it passed Tallify's file-size limit (ulimit -f)"),
                    std::string::npos)
              << said;
          EXPECT_NE(said.find("Tallify stopped\n", said.find(notSaved)), std::string::npos)
              << "the way out goes on: " << said;
        } else {
          EXPECT_EQ(said.find(notSaved), std::string::npos) << said;
        }
      }
    }
    TallifyProcess next(home_, {}, {});
    const auto address = next.address();
    ASSERT_TRUE(address) << next.output();
    RunningPage page(address->first, address->second);
    EXPECT_TRUE(page.tapButton("Settings") && page.shows(row.shownNext)) << next.output();
    EXPECT_EQ(next.stop(), 0) << next.output();
  }
}

}  // namespace
}  // namespace tallify
