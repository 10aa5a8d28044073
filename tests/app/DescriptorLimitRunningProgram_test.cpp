// The running program under a limit on open files (ulimit -n) too low for it, as a launcher
// may hand it: the start ends with status 1 and a line naming the cause and the limit,
// whichever part of the program meets it first.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

// Whether `output` has a line that holds `what`, "too many open files" and, after
// "ulimit -n", the limit `files`.
bool namesTheLimit(const std::string& output, const std::string& what, int files) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t limitAt = line.find("ulimit -n");
    if (limitAt == std::string::npos || line.find("too many open files") == std::string::npos ||
        line.find(what) == std::string::npos) {
      continue;
    }
    const size_t numberAt = line.find_first_of("0123456789", limitAt);
    if (numberAt != std::string::npos && std::stoi(line.substr(numberAt)) == files) return true;
  }
  return false;
}

using DescriptorLimitRunningProgram = testsupport::ProgramHomeTest;

TEST_F(DescriptorLimitRunningProgram, ALimitTooLowForTheStartEndsItWithALineNamingTheLimit) {
  const char* program = std::getenv("TALLIFY_APP");
  ASSERT_NE(program, nullptr);
  // Out of descriptors, a sanitized build's check of an object's type cannot look at its
  // memory (it needs a pipe for that) and takes the object for a wrong one: it is said and
  // the program goes on.
  const char* sanitizer = std::getenv("UBSAN_OPTIONS");
  const std::string goOn = std::string("UBSAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":halt_on_error=0";
  const struct {
    int files;         // the limit
    const char* what;  // what else the line says: the part that met the limit
  } rows[] = {
      {24, "tallify: cannot serve 127.0.0.1:"},
      {6, "tallify: cannot start the thread that bounds the stop: no pipe to watch the stop signals: "},
      {4, "tallify: cannot make the stop pipe: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.files);
    fs::remove_all(home_);
    const std::string limit = "--nofile=" + std::to_string(row.files);
    TallifyProcess started(home_, {}, {goOn}, {"/usr/bin/prlimit", limit, "--", program});
    ASSERT_TRUE(started.started());
    EXPECT_EQ(started.waitForExit(), 1) << "an exit of its own, not an abort: " << started.output();
    const std::string said = started.output();
    EXPECT_TRUE(namesTheLimit(said, row.what, row.files)) << said;
    EXPECT_EQ(said.find(testsupport::kAddressLine), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace tallify
