// The running program and a write of its settings that the system refuses: a limit of its
// lowered while it serves, as `prlimit --pid` lowers it: the file size to 0, or the open
// files to its standard descriptors (the page keeps one connection open, which the program
// answers on without a new descriptor). The choice applies, and the page says at once that
// it is not saved and why; a stop that still cannot write it ends with status 1 naming what
// is lost and the limit to blame, one that can (the limit lifted) writes it and ends with
// 0; a forced end names it among what is not saved. Only a choice is lost: the defaults the
// settings list stores when it first opens, never written, are what the next start takes
// anyway. The next start shows what reached the preferences file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/app/ProcessLimit.h"
#include "tests/app/ProgramHold.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::RunningPage;
using testsupport::TallifyProcess;

// A limit the running program's settings write meets, as the test lowers it.
struct Limit {
  __rlimit_resource resource;  // the kind prlimit(2) takes
  rlim_t lowered;
  const char* alert;  // on the page, at the refused write
  const char* cause;  // in the end's line for the settings lost
};

const Limit kFileSize{
    RLIMIT_FSIZE, 0,
    "Your choice is in use but could not be saved: Tallify's preferences would pass the file-size limit Tallify runs "
    "under (ulimit -f). Tallify tries again with your next change and when it ends.",
    "; they are lost. Writing it passed Tallify's file-size limit (ulimit -f), which allows files of at most 0 KiB. "
    "Raise that limit before Tallify starts again."};
const Limit kOpenFiles{
    RLIMIT_NOFILE, 3,
    "Your choice is in use but could not be saved: Tallify has too many open files for the limit it runs under "
    "(ulimit -n). Tallify tries again with your next change and when it ends.",
    "; they are lost. Tallify has too many open files; the limit on open files (ulimit -n) is 3. Raise that limit "
    "before Tallify starts again."};

enum class Ending {
  StopUnderTheLimit,  // SIGTERM, the limit still lowered
  StopLimitLifted,    // the limit as it was again, then SIGTERM
  Forced,             // SIGTERM and Ctrl-C while an answer to the page is held
};

using SettingsWriteRunningProgram = testsupport::ProgramHomeTest;

TEST_F(SettingsWriteRunningProgram, ASettingNotWrittenIsSaidOnThePageAndAtTheEnd) {
  const fs::path preferences = home_ / "Library" / "Preferences" / "com.tallify.app.plist";
  const auto pickAFN = [](RunningPage& page) { return page.tapRow("Default currency") && page.tapRow("AFN"); };
  const auto turnPhotosOff = [](RunningPage& page) {
    return page.tapRow("Photos to camera roll") && page.toggleSwitch();
  };
  const struct {
    const char* name;
    const Limit& limit;
    bool firstOpenUnderTheLimit;  // the settings list first opened under the limit, else AED chosen before it
    std::function<bool(RunningPage&)> change;  // on the settings list, under the limit
    const char* shownAfter;                    // on the settings list once changed
    Ending ending;
    const char* lost;  // what the end names as not saved, all of it; nullptr: nothing
    const char* shownNext;  // on the settings list of the next start
  } rows[] = {
      {"the default currency, the stop under the limit", kFileSize, false, pickAFN, "AFN", Ending::StopUnderTheLimit,
       "the default currency (AFN)", "AED"},
      {"the default currency, the limit lifted before the stop", kFileSize, false, pickAFN, "AFN",
       Ending::StopLimitLifted, nullptr, "AFN"},
      {"the photos switch, the stop under the limit", kFileSize, false, turnPhotosOff, nullptr,
       Ending::StopUnderTheLimit, "the photos switch (off)", "On"},
      {"the default currency, a forced end", kFileSize, false, pickAFN, "AFN", Ending::Forced,
       "the default currency (AFN)", "AED"},
      {"the defaults stored unwritten, nothing chosen, the stop under the limit", kFileSize, true,
       [](RunningPage&) { return true; }, nullptr, Ending::StopUnderTheLimit, nullptr, "On"},
      {"the defaults stored unwritten, the default currency, the stop under the limit", kFileSize, true, pickAFN,
       "AFN", Ending::StopUnderTheLimit, "the default currency (AFN)", "On"},
      {"the defaults stored unwritten, the photos switch, the stop under the limit", kFileSize, true, turnPhotosOff,
       nullptr, Ending::StopUnderTheLimit, "the photos switch (off)", "On"},
      {"the defaults stored unwritten, the default currency, a forced end", kFileSize, true, pickAFN, "AFN",
       Ending::Forced, "the default currency (AFN)", "On"},
      {"no descriptor free, the default currency, the stop under the limit", kOpenFiles, false, pickAFN, "AFN",
       Ending::StopUnderTheLimit, "the default currency (AFN)", "AED"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(home_);
    testsupport::Hold hold(root_ / "hold");
    {
      std::vector<std::string> environment = hold.environment("answering");
      if (&row.limit == &kOpenFiles) {
        for (auto& entry : testsupport::sanitizersUnderALimit()) environment.push_back(std::move(entry));
      }
      TallifyProcess program(home_, {}, environment);
      const auto address = program.address();
      ASSERT_TRUE(address) << program.output();
      RunningPage page(address->first, address->second);
      if (&row.limit == &kOpenFiles) page.keepOneConnection();
      if (!row.firstOpenUnderTheLimit) {
        // The earlier choices, written: AED, and the photos switch on.
        ASSERT_TRUE(page.tapButton("Settings") && page.tapRow("Default currency") && page.tapRow("AED") &&
                    page.shows("On") && !page.shows("Not saved"))
            << program.output();
      }
      rlim_t before = 0;
      ASSERT_TRUE(testsupport::setSoftLimitOf(program.pid(), row.limit.resource, row.limit.lowered, &before));
      if (row.firstOpenUnderTheLimit) {
        // Its defaults, stored where they were missing, are no choice: nothing to say.
        ASSERT_TRUE(page.tapButton("Settings") && page.shows("On") && !page.shows("Not saved")) << program.output();
      }

      ASSERT_TRUE(row.change(page)) << program.output();
      if (row.shownAfter || row.lost) {
        EXPECT_TRUE(page.shows("Not saved") && page.shows(row.limit.alert)) << program.output();
        if (row.shownAfter) {
          EXPECT_TRUE(page.shows(row.shownAfter) && !page.shows("AED")) << "the list, the picker closed";
        }
        EXPECT_TRUE(page.tapButton("OK"));
      }

      if (row.ending == Ending::Forced) {
        ASSERT_TRUE(hold.make());
        std::thread asking([&page] { (void)page.state(); });
        const bool held = hold.waitUntilHeld(program);
        EXPECT_TRUE(held) << program.output();
        program.signal(SIGTERM);
        if (held) program.signal(SIGINT);
        EXPECT_EQ(program.waitForExit(), 1) << program.output();
        asking.join();
        const std::string line = testsupport::lineWith(program.output(), "tallify: the way out did not finish: ");
        EXPECT_NE(line.find("while Tallify was answering the page; "), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(std::string("; not saved: ") + row.lost)) << program.output();
      } else {
        if (row.ending == Ending::StopLimitLifted) {
          ASSERT_TRUE(testsupport::setSoftLimitOf(program.pid(), row.limit.resource, before));
        }
        EXPECT_EQ(program.stop(), row.lost ? 1 : 0) << program.output();
        const std::string said = program.output();
        const std::string notSaved = "Tallify could not save its settings to its preferences " + preferences.string();
        if (row.lost) {
          const std::string line = testsupport::lineWith(said, notSaved);
          EXPECT_NE(line.find(std::string(" (not saved: ") + row.lost + ")" + row.limit.cause), std::string::npos)
              << said;
          EXPECT_EQ(line.find("Free some space"), std::string::npos) << said;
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
    if (row.lost && row.shownAfter) {
      EXPECT_FALSE(page.shows(row.shownAfter)) << "the choice lost";
    }
    EXPECT_EQ(next.stop(), 0) << next.output();
  }
}

}  // namespace
}  // namespace tallify
