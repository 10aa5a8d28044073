#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "tests/support/TemporaryAppHome.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FileManagerTest, WritesReadsListsMovesAndRemoves) {
  testsupport::ScopedTemporaryAppHome temporary;
  fs::path directory = temporary.root() / "a" / "b";
  ASSERT_TRUE(FileManager::createDirectoryAtPath(directory));
  EXPECT_TRUE(FileManager::createDirectoryAtPath(directory)) << "an existing directory is fine";

  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("first"), directory / "one"));
  ASSERT_TRUE(FileManager::writeAtomically(bytesOf("second"), directory / "one"));
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view(""), directory / "empty"));
  EXPECT_EQ(FileManager::contentsAtPath(directory / "one"), bytesOf("second"));
  EXPECT_EQ(FileManager::contentsAtPath(directory / "empty"), std::vector<uint8_t>{});
  EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(directory),
            (std::vector<std::string>{"empty", "one"}))
      << "no temporary file is left behind";

  ASSERT_TRUE(FileManager::moveItemAtPath(directory / "one", directory / "two"));
  EXPECT_FALSE(FileManager::fileExistsAtPath(directory / "one"));
  bool isDirectory = true;
  EXPECT_TRUE(FileManager::fileExistsAtPath(directory / "two", &isDirectory));
  EXPECT_FALSE(isDirectory);

  ASSERT_TRUE(FileManager::removeItemAtPath(temporary.root() / "a"));
  EXPECT_FALSE(FileManager::fileExistsAtPath(directory));
  Error error;
  EXPECT_FALSE(FileManager::removeItemAtPath(temporary.root() / "a", &error));
  EXPECT_EQ(error.code, ENOENT);
}

TEST(FileManagerTest, ReportsFailuresAsErrors) {
  testsupport::ScopedTemporaryAppHome temporary;
  fs::path file = temporary.root() / "file";
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("x"), file));

  struct Case {
    const char* what;
    bool succeeded;
    int expectedCode;
  };
  Error missing, directory, overFile, intoMissing, listing;
  const Case cases[] = {
      {"read missing", FileManager::contentsAtPath(temporary.root() / "nope", &missing).has_value(),
       ENOENT},
      {"read directory", FileManager::contentsAtPath(temporary.root(), &directory).has_value(),
       EISDIR},
      {"directory over a file", FileManager::createDirectoryAtPath(file / "sub", &overFile),
       ENOTDIR},
      {"write into missing directory",
       FileManager::writeAtomically(std::string_view("x"), temporary.root() / "no" / "f",
                                    &intoMissing),
       ENOENT},
      {"list a file", FileManager::contentsOfDirectoryAtPath(file, &listing).has_value(), ENOTDIR},
  };
  const Error* errors[] = {&missing, &directory, &overFile, &intoMissing, &listing};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(cases[i].succeeded) << cases[i].what;
    EXPECT_EQ(errors[i]->domain, kPOSIXErrorDomain) << cases[i].what;
    EXPECT_EQ(errors[i]->code, cases[i].expectedCode) << cases[i].what;
    EXPECT_FALSE(errors[i]->userInfo.at("path").empty()) << cases[i].what;
  }
}

// A writer process replacing a file over and over is killed at random moments once it has
// written a version of its own; the file must always hold one complete version, never a
// mix or a truncated one.
TEST(FileManagerTest, AtomicWriteSurvivesTheWriterBeingKilled) {
  testsupport::ScopedTemporaryAppHome temporary;
  fs::path path = temporary.root() / "data.bin";
  // Sizes differ so that a torn file shows in its length as well as its bytes.
  const std::vector<uint8_t> versions[] = {std::vector<uint8_t>(3 << 20, 'a'),
                                           std::vector<uint8_t>(2 << 20, 'b')};
  ASSERT_TRUE(FileManager::writeAtomically(versions[0], path));

  std::mt19937 random(20260101);
  std::uniform_int_distribution<int> delayMicros(0, 30000);
  for (int round = 0; round < 12; ++round) {
    int written[2];
    ASSERT_EQ(::pipe(written), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Says once that its first write is done, so that the kill's delay counts from a
      // writer at work (not from the fork, which may take most of it).
      ::close(written[0]);
      (void)FileManager::writeAtomically(versions[1], path);
      if (::write(written[1], "w", 1) != 1) ::_exit(4);
      // Killed mid-write by the parent: what a write answers does not matter here.
      for (unsigned i = 0;; ++i) (void)FileManager::writeAtomically(versions[i % 2], path);
    }
    ::close(written[1]);
    // A minute for the first write: a bound for a writer that never gets there, not a pace.
    pollfd ready{written[0], POLLIN, 0};
    char byte = 0;
    const bool began = ::poll(&ready, 1, 60'000) == 1 && ::read(written[0], &byte, 1) == 1;
    ::close(written[0]);
    if (began) std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(began) << "round " << round << ": the writer did not finish its first write";
    ASSERT_TRUE(WIFSIGNALED(status));

    auto contents = FileManager::contentsAtPath(path);
    ASSERT_TRUE(contents) << "round " << round;
    EXPECT_TRUE(*contents == versions[0] || *contents == versions[1])
        << "round " << round << ": torn file of " << contents->size() << " bytes";
  }
}

}  // namespace
}  // namespace foundation

namespace foundation {
namespace {

TEST(FileManagerTest, MarksFilesAsExcludedFromBackup) {
  testsupport::ScopedTemporaryAppHome temporary;
  fs::path file = temporary.root() / "Preferences.plist";
  ASSERT_TRUE(FileManager::writeAtomically(std::string_view("x"), file));
  EXPECT_FALSE(FileManager::isExcludedFromBackup(file));
  EXPECT_TRUE(FileManager::setExcludedFromBackup(file));
  EXPECT_TRUE(FileManager::setExcludedFromBackup(file)) << "marking twice is fine";
  // Where the file system keeps no user attributes there is nothing to read back.
  char probe;
  if (::getxattr(file.c_str(), "user.none", &probe, 1) < 0 && errno == ENOTSUP) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  EXPECT_TRUE(FileManager::isExcludedFromBackup(file));

  Error error;
  EXPECT_FALSE(FileManager::setExcludedFromBackup(temporary.root() / "missing", &error));
  EXPECT_EQ(error.code, ENOENT);
}

}  // namespace
}  // namespace foundation
