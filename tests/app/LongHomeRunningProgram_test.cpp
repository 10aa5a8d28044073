// The running program on a home whose path is too long for a database below it: too long
// for the store, the start is refused with the limit and what to do before anything is
// made in the home; too long only for the analytics library's databases, the program
// serves without them and says so once.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/PathOfLength.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

// How often `text` occurs in `output`.
size_t occurrences(const std::string& output, const std::string& text) {
  size_t count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
  return count;
}

// What a start on a home of 480 bytes says: one byte too long for its store.
constexpr const char* kTooLongForTheStore =
    "is 480 bytes long; its store's path would pass the 504 bytes a database path may have: "
    "choose a home of at most 479 bytes.";

class LongHomeRunningProgram : public testsupport::ProgramHomeTest {};

TEST_F(LongHomeRunningProgram, AHomeTooLongForADatabaseIsRefusedOrServesWithoutIt) {
  const struct {
    const char* name;
    size_t bytes;      // the home's path, its links resolved
    bool made;         // the home's folder exists before the start
    bool throughLink;  // the program is given a short link to the home
    bool serves;
    const char* said;              // once, on standard error (null: nothing to say)
    const char* unsaid = nullptr;  // nowhere in the output
  } cases[] = {
      {"a home too long for the store", 480, true, false, false, kTooLongForTheStore},
      {"a home too long for the store, not made yet", 480, false, false, false, kTooLongForTheStore},
      {"a short link to a home too long for the store", 480, true, true, false, kTooLongForTheStore},
      {"a home too long for the analytics database", 450, true, false, true,
       "is 450 bytes long; its analytics database's path would pass the 504 bytes a database path may have, "
       "so analytics collection is off: a home of at most 421 bytes has room for all its databases."},
      {"the longest home the store has room in", 479, true, false, true,
       "is 479 bytes long; its analytics database's path would pass the 504 bytes a database path may have, "
       "so analytics collection is off: a home of at most 421 bytes has room for all its databases."},
      // Room for the analytics database (up to 430 bytes), not for the experiments one: said once.
      {"the longest home with room for the analytics database", 430, true, false, true,
       "is 430 bytes long; its experiments database's path would pass the 504 bytes a database path may have, "
       "so the experiments it fetches are not kept: a home of at most 421 bytes has room for all its databases.",
       "analytics collection"},
      {"the shortest home without room for the experiments database", 422, true, false, true,
       "is 422 bytes long; its experiments database's path would pass the 504 bytes a database path may have, "
       "so the experiments it fetches are not kept: a home of at most 421 bytes has room for all its databases.",
       "analytics collection"},
      {"the longest home with room for all its databases", 421, true, false, true, nullptr, "a database path may have"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each in a folder of its own, measured as the program measures it.
    const fs::path base = fs::canonical(root_) / std::to_string(++run);
    const fs::path home = testsupport::pathOfLength(base, c.bytes);
    ASSERT_TRUE(fs::create_directories(c.made ? home : home.parent_path()));
    const fs::path given = c.throughLink ? base / "link" : home;
    if (c.throughLink) fs::create_directory_symlink(home, given);

    TallifyProcess program(given, {}, {});
    ASSERT_TRUE(program.started());
    if (c.serves) {
      ASSERT_TRUE(program.waitForOutput(testsupport::kAddressLine)) << program.output();
      EXPECT_EQ(program.stop(), 0);
    } else {
      EXPECT_EQ(program.waitForExit(), 1);
    }
    const std::string output = program.output();
    if (c.said) {
      EXPECT_EQ(occurrences(output, c.said), 1u) << output;
      EXPECT_EQ(occurrences(output, "a database path may have"), 1u) << output;
    }
    if (c.unsaid) {
      EXPECT_EQ(occurrences(output, c.unsaid), 0u) << output;
    }
    if (c.serves) continue;
    // Nothing made: the home as it was, empty or missing.
    if (c.made) {
      EXPECT_TRUE(fs::is_empty(home)) << fs::directory_iterator(home)->path();
    } else {
      EXPECT_FALSE(fs::exists(home));
    }
  }
}

}  // namespace
}  // namespace tallify
