// The running program and the preferences file it finds in its home, in each state a home
// may leave it: a run that changes the default currency on its page and stops keeps what
// it could read, sets aside what is damaged, and never writes over nor removes a file it
// could not read or could not set aside, nor a folder in the file's place; of such a file
// it says once what to do.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using foundation::PlistValue;

// The preferences as an earlier run left them: the first start's mark, a default currency
// and a value no run of this one writes.
std::string earlierPreferences() {
  auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(
      PlistValue(PlistValue::Dictionary{
          {"firstRun", foundation::Date::now()}, {"defaultCurrency", "EUR"}, {"earlier", "kept"}}),
      foundation::PropertyListFormat::Binary);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The dictionary the property list `bytes` holds; nothing when it holds none.
std::optional<PlistValue::Dictionary> preferencesIn(const std::string& bytes) {
  auto value = foundation::PropertyListSerialization::propertyListWithData(
      std::vector<uint8_t>(bytes.begin(), bytes.end()));
  if (!value || !value->asDictionary()) return std::nullopt;
  return *value->asDictionary();
}

// `file`'s mode bits; -1 when there is nothing there.
int modeOfPreferences(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// The extended attributes of `path` (not followed), as "name=value;" in the system's order.
std::string extendedAttributesOf(const fs::path& path) {
  std::string names(4096, '\0');
  const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
  if (length < 0) return "<none to list>";
  std::string listed;
  for (size_t at = 0; at < static_cast<size_t>(length); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value(4096, '\0');
    const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    listed += name + "=" + (got < 0 ? "<unreadable>" : value.substr(0, static_cast<size_t>(got))) + ";";
  }
  return listed;
}

using PreferencesFileRunningProgram = testsupport::ProgramHomeTest;

TEST_F(PreferencesFileRunningProgram, ARunKeepsWhatItCouldNotReadAsItFoundIt) {
  // As root every file is readable: the program runs as an account of its own.
  const auto account = testsupport::unprivilegedAccount(root_);
  ASSERT_TRUE(account) << "the program cannot be run as an account of its own";
  const fs::path file = home_ / "Library" / "Preferences" / "com.tallify.app.plist";
  fs::path aside = file;
  aside += ".corrupt";
  const std::string damaged = "bplist00 damaged by a crash of the disk";
  const std::string stillHere = "; it is left as it is: nothing is written there, and the changes to these preferences "
                                "are kept in memory only, until Tallify ends. ";

  enum class After {
    Written,      // a property list holding the run's default currency
    LeftAsFound,  // the bytes and the mode found
  };
  const struct {
    const char* state;
    std::function<std::string()> contents;  // the file's bytes; nothing for no file
    int mode;
    bool asideTaken;  // something (a folder, not empty) already where it would be set aside
    After after;
    bool keepsEarlier;  // written: the earlier value kept beside the run's change
    bool setAside;      // the file found moved to <file>.corrupt
    std::vector<std::string> says;  // in order, from the first "UserDefaults: <file>"; none: nothing said of it
    const char* heldAs = nullptr;   // a folder in the file's place, holding `contents` under this name
  } rows[] = {
      {"readable", earlierPreferences, 0600, false, After::Written, true, false, {}},
      {"missing", {}, 0, false, After::Written, false, false, {}},
      {"damaged", [&] { return damaged; }, 0600, false, After::Written, false, true,
       {" is not a dictionary property list (", "; moved to " + aside.string() + ", starting empty\n"}},
      {"too large", [] { return std::string(foundation::UserDefaults::kFileCap + 1, 'x'); }, 0600, false,
       After::Written, false, true,
       {" is larger than 4 MiB; moved to " + aside.string() + ", starting empty\n"}},
      {"unreadable", earlierPreferences, 0000, false, After::LeftAsFound, false, false,
       {" cannot be read: Permission denied" + stillHere +
        "Make it readable, or move it away, then start Tallify again.\n"}},
      {"damaged and not movable", [&] { return damaged; }, 0600, true, After::LeftAsFound, false, false,
       {" is not a dictionary property list (", "; could not be moved aside (",
        stillHere + "Move it away, then start Tallify again.\n"}},
      {"a folder holding a file", earlierPreferences, 0700, false, After::LeftAsFound, false, false,
       {" is a folder, not a file" + stillHere + "Move it away, then start Tallify again.\n"}, "held.plist"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    fs::remove_all(home_);
    ASSERT_TRUE(testsupport::seedStore(home_, "report"));
    fs::remove(file);
    // Where the bytes found are: the file, or the file in the folder in its place.
    const fs::path held = row.heldAs ? file / row.heldAs : file;
    if (row.heldAs) fs::create_directory(file);
    if (row.contents) {
      ASSERT_TRUE(foundation::FileManager::writeAtomically(row.contents(), held));
      fs::permissions(file, static_cast<fs::perms>(row.mode));
    }
    if (row.asideTaken) fs::create_directories(aside / "occupied");
    std::vector<fs::path> entries = {home_};
    for (const auto& entry : fs::recursive_directory_iterator(home_)) entries.push_back(entry.path());
    ASSERT_TRUE(account->owned(entries));
    const std::string before = testsupport::bytesOf(held);
    const int modeBefore = modeOfPreferences(file);
    const std::string attributesBefore = extendedAttributesOf(file) + " " + extendedAttributesOf(held);

    testsupport::TallifyProcess program(home_, {}, account->environment, account->launch);
    const auto address = program.address();
    ASSERT_TRUE(address) << program.output();
    testsupport::RunningPage page(address->first, address->second);
    EXPECT_TRUE(page.tapButton("Settings") && page.tapRow("Default currency") && page.tapRow("AED"))
        << "the default currency changes on the page";
    EXPECT_EQ(program.stop(), 0) << program.output();
    const std::string output = program.output();
    EXPECT_NE(output.find("Tallify stopped\n"), std::string::npos) << output;

    if (row.after == After::LeftAsFound) {
      EXPECT_EQ(fs::is_directory(fs::symlink_status(file)), row.heldAs != nullptr) << "what was found is still there";
      EXPECT_EQ(testsupport::bytesOf(held), before) << "the file's bytes, as found";
      EXPECT_EQ(modeOfPreferences(file), modeBefore) << "and its mode";
      EXPECT_EQ(extendedAttributesOf(file) + " " + extendedAttributesOf(held), attributesBefore)
          << "and its extended attributes";
      if (row.heldAs) {
        EXPECT_EQ(std::distance(fs::directory_iterator(file), fs::directory_iterator()), 1) << "the folder, as found";
      }
    } else {
      const auto now = preferencesIn(testsupport::bytesOf(file));
      EXPECT_TRUE(now) << "a property list is written in its place";
      const auto valueOf = [&](const std::string& key) -> std::string {
        if (!now) return "<none>";
        const auto found = now->find(key);
        const std::string* text = found == now->end() ? nullptr : found->second.asString();
        return text ? *text : "<none>";
      };
      EXPECT_EQ(valueOf("defaultCurrency"), "AED") << "the run's change";
      EXPECT_EQ(valueOf("earlier"), row.keepsEarlier ? "kept" : "<none>");
    }
    if (row.setAside) {
      EXPECT_EQ(testsupport::bytesOf(aside), before) << "the file found, set aside";
    } else if (row.asideTaken) {
      EXPECT_TRUE(fs::is_directory(aside / "occupied")) << "what was in the way is left as it was";
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(aside))) << "nothing set aside";
    }

    EXPECT_EQ(output.find("cannot store " + file.string()), std::string::npos) << "not at each write: " << output;
    const std::string mention = "UserDefaults: " + file.string();
    const size_t at = output.find(mention);
    if (row.says.empty()) {
      EXPECT_EQ(at, std::string::npos) << output;
      continue;
    }
    if (at == std::string::npos) {
      ADD_FAILURE() << "says nothing of " << file << ": " << output;
      continue;
    }
    EXPECT_EQ(at, output.rfind(mention)) << "said once: " << output;
    size_t from = at + mention.size();
    for (const auto& part : row.says) {
      const size_t found = output.find(part, from);
      EXPECT_NE(found, std::string::npos) << "says \"" << part << "\": " << output;
      if (found != std::string::npos) from = found + part.size();
    }
  }
}

// A read of the start that finds no descriptor free (made to fail so once, whatever the
// limit) takes the file for neither missing nor damaged: the start ends with a line naming
// the limit, before the address, and the file stays as found, neither written over nor set
// aside.
TEST_F(PreferencesFileRunningProgram, AReadThatFindsNoDescriptorFreeEndsTheStartAndLeavesTheFileAsFound) {
  const fs::path file = home_ / "Library" / "Preferences" / "com.tallify.app.plist";
  fs::path aside = file;
  aside += ".corrupt";
  ASSERT_TRUE(testsupport::seedStore(home_, "report"));
  ASSERT_TRUE(foundation::FileManager::writeAtomically(earlierPreferences(), file));
  const std::string before = testsupport::bytesOf(file);
  rlimit descriptors{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);

  testsupport::TallifyProcess program(home_, {}, {"TALLIFY_TEST_NO_DESCRIPTOR_TO_READ=" + file.string()});
  ASSERT_TRUE(program.started());
  EXPECT_FALSE(program.waitForOutput(testsupport::kAddressLine)) << "no address: " << program.output();
  // Its output ended: the program has ended by itself (else the stop ends it).
  EXPECT_EQ(program.stop(), 1) << program.output();
  const std::string said = program.output();
  EXPECT_NE(said.find("\ntallify: " + file.string() +
                      " cannot be read: too many open files; the limit on open files (ulimit -n) is " +
                      std::to_string(descriptors.rlim_cur) + "\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(testsupport::bytesOf(file), before) << "the file's bytes, as found";
  EXPECT_FALSE(fs::exists(fs::symlink_status(aside))) << "nothing set aside";
}

}  // namespace
}  // namespace tallify
