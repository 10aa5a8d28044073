// The files the program keeps for itself in its home: each is read up to a cap that fits
// it and never through a link in its place, and their writers keep them within what their
// readers take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/console/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/hostframework/RADOzuraviraduvs.h"
#include "platform/security/Keychain.h"
#include "platform/uikit/UIDownloadLink.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "tests/support/NotAFile.h"
#include "tests/support/TemporaryAppHome.h"
#include "tests/support/TemporaryKeychain.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using foundation::PlistValue;
using foundation::UserDefaults;

std::string fileText(const fs::path& path) {
  auto bytes = foundation::FileManager::contentsAtPath(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

// A binary property list of exactly `length` bytes (or the smallest there is): a
// dictionary whose one value ("k") is data, as the preferences hold.
void writePreferences(const fs::path& path, uint64_t length) {
  size_t data = length > 100 ? static_cast<size_t>(length - 100) : 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(
        PlistValue(PlistValue::Dictionary{{"k", PlistValue::Data(data, 7)}}), foundation::PropertyListFormat::Binary);
    if (!bytes) break;
    if (bytes->size() == length || (data == 0 && bytes->size() > length)) {
      fs::create_directories(path.parent_path());
      if (!foundation::FileManager::writeAtomically(*bytes, path)) break;
      return;
    }
    data = bytes->size() > length + data ? 0 : data + length - bytes->size();
  }
  throw std::runtime_error("no property list of " + std::to_string(length) + " bytes");
}

std::optional<std::string> installationID() {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::optional<std::string>> answer;
  hostframework::RADOzuraviraduvs::installations()->installationIDWithCompletion(
      [&](std::optional<std::string> identifier, std::optional<foundation::Error>) {
        std::lock_guard lock(mutex);
        answer = std::move(identifier);
        answered.notify_all();
      });
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return answer.has_value(); });
  return *answer;
}

// A vendor identifier's file is replaced silently, and only a 36-byte UUID is ever taken
// from it, so no row can see where its reader stops: the 4 KiB the README gives is held
// here, on the constant the reader uses.
static_assert(vorare::AppEnvironment::kMaximumVendorIDFileBytes == 4 * 1024);

// One file of the program's own.
struct OwnFile {
  const char* what;
  fs::path path;
  uint64_t cap;
  // Puts at `path` (its folder made) a file of `length` bytes of what its owner keeps there.
  std::function<void(const fs::path& path, uint64_t length)> make;
  // Whether the owner took what `make` put there with `length` ("taken" or "not taken"), and
  // what it said on standard error.
  std::function<std::string(uint64_t length)> take;
  // Whether the owner takes one of exactly its cap as its own (an identifier is far
  // shorter), and what it says of that one, of one over the cap and of a link in its place
  // ("" for nothing).
  bool takesOneOfItsCap;
  std::string under, over, link;
};

class OwnFilesTest : public ::testing::Test {
 protected:
  std::vector<OwnFile> ownFiles() const {
    const fs::path preferences = UserDefaults::standard().domainFilePath();
    const fs::path id = home_.root() / "Library" / "Application Support" / "Installations" / "ID";
    const fs::path report = home_.root() / "Documents" / "report.pdf";
    const fs::path vendor = home_.root() / "Library" / "IdentifierForVendor";
    const std::string replaced = "; replaced by a new installation ID";
    return {
        {"the preferences", preferences, UserDefaults::kFileCap, writePreferences,
         [](uint64_t length) {
           UserDefaults::discardInMemoryDomains();
           const auto data = UserDefaults::standard().dataForKey("k");
           return std::string(data && data->size() + 100 >= length ? "taken" : "not taken");
         },
         true, "", "UserDefaults: " + preferences.string() + " is larger than 4 MiB; moved to " + preferences.string() +
                 ".corrupt, starting empty",
         "UserDefaults: starting empty, " + preferences.string() + " is a symbolic link, not a file"},
        {"the installation ID", id, hostframework::RADOzuraviraduvs::kMaximumIDFileBytes,
         [](const fs::path& path, uint64_t length) {
           fs::create_directories(path.parent_path());
           ASSERT_TRUE(foundation::FileManager::writeAtomically(std::string(length, 'a'), path));
         },
         [](uint64_t length) {
           const auto first = installationID(), again = installationID();
           std::string taken = first == std::string(length, 'a') ? "taken" : "not taken";
           return first && again == first ? taken : taken + ", and no lasting identifier";
         },
         false, "Installations: " + id.string() + " holds no installation ID" + replaced,
         "Installations: " + id.string() + " is larger than 4 KiB" + replaced,
         "Installations: " + id.string() + " is a symbolic link, not a file" + replaced},
        {"a document offered to save", report, uikit::UIDownloadLink::kMaximumBytes,
         [](const fs::path& path, uint64_t length) {
           fs::create_directories(path.parent_path());
           testsupport::makeSparseFile(path, length);
         },
         [report](uint64_t length) {
           uikit::UIDownloadLink link;
           link.file = report;
           const auto content = link.servedContent();
           return std::string(content && content->size() == length ? "taken" : "not taken");
         },
         true, "", "", ""},
        {"the vendor identifier", vendor, vorare::AppEnvironment::kMaximumVendorIDFileBytes,
         [](const fs::path& path, uint64_t length) {
           fs::create_directories(path.parent_path());
           const std::string uuid = "01234567-89ab-4def-8123-456789abcdef";
           std::string text = uuid.substr(0, std::min<size_t>(uuid.size(), length));
           text.resize(length, 'a');
           ASSERT_TRUE(foundation::FileManager::writeAtomically(text, path));
         },
         [](uint64_t) {
           const auto kept = vorare::AppEnvironment().identifierForVendor();
           return std::string(kept == "01234567-89ab-4def-8123-456789abcdef" ? "taken" : "not taken");
         },
         false, "", "", ""},
    };
  }

  testsupport::ScopedTemporaryAppHome home_;
};

TEST_F(OwnFilesTest, EachIsReadUpToItsCapAndOneOverItCountsAsDamaged) {
  for (const OwnFile& file : ownFiles()) {
    SCOPED_TRACE(file.what);
    for (const uint64_t length : {file.cap, file.cap + 1}) {
      SCOPED_TRACE(length);
      fs::remove_all(file.path.parent_path());
      file.make(file.path, length);
      console::ScopedCapture said(console::Channel::StandardError);
      const std::string taken = file.take(length);
      const std::string& expected = length == file.cap ? file.under : file.over;
      EXPECT_EQ(taken, length == file.cap && file.takesOneOfItsCap ? "taken" : "not taken");
      EXPECT_EQ(said.text(), expected.empty() ? "" : expected + "\n");
    }
  }
}

TEST_F(OwnFilesTest, ALinkInTheirPlaceIsNotFollowed) {
  for (const OwnFile& file : ownFiles()) {
    SCOPED_TRACE(file.what);
    fs::remove_all(file.path.parent_path());
    // What the owner would take as its own, beside the place the link takes.
    const fs::path target = home_.root() / (std::string("elsewhere-") + file.path.filename().string());
    file.make(target, 36);
    const std::string before = fileText(target);
    fs::create_directories(file.path.parent_path());
    fs::create_symlink(target, file.path);

    console::ScopedCapture said(console::Channel::StandardError);
    EXPECT_EQ(file.take(36), "not taken");
    EXPECT_EQ(said.text(), file.link.empty() ? "" : file.link + "\n");
    // The next write of the preferences replaces the link, not what it leads to.
    UserDefaults::standard().setInteger(1, "written");
    EXPECT_TRUE(UserDefaults::standard().synchronizeOrWarn());
    EXPECT_EQ(fileText(target), before) << "what the link leads to is left as it is";
    fs::remove(target);
  }
}

TEST_F(OwnFilesTest, TheWritersKeepTheirFilesWithinWhatTheirReadersTake) {
  const uint64_t cap = UserDefaults::kFileCap;
  UserDefaults defaults;
  foundation::Error error;
  EXPECT_FALSE(defaults.setObject(PlistValue(PlistValue::Data(cap, 1)), "big", &error));
  EXPECT_EQ(error.code, EFBIG) << error.description();
  ASSERT_TRUE(defaults.setObject(PlistValue(PlistValue::Data(cap - 1024, 1)), "big", &error)) << error.description();
  EXPECT_FALSE(defaults.setObjects({{"more", PlistValue::Data(2048, 2)}}));
  defaults.setInteger(1, "small");
  ASSERT_TRUE(defaults.synchronize(&error)) << error.description();
  EXPECT_LE(fs::file_size(defaults.domainFilePath()), cap);
  console::ScopedCapture said(console::Channel::StandardError);
  UserDefaults::discardInMemoryDomains();
  EXPECT_EQ(UserDefaults().dataForKey("big"), PlistValue::Data(cap - 1024, 1));
  EXPECT_EQ(UserDefaults().integerForKey("small"), 1);
  EXPECT_EQ(UserDefaults().objectForKey("more"), std::nullopt);
  EXPECT_EQ(said.text(), "");

  // The keychain's store, under the 1 MiB its reader takes.
  testsupport::ScopedTemporaryKeychain keychain;
  const uint64_t storeCap = uint64_t{1} << 20;
  security::KeychainItem item{.service = std::string("s"), .account = security::AttributeValue(std::string("a")),
                              .valueData = security::Bytes(storeCap, 3)};
  EXPECT_EQ(security::SecItemAdd(item), security::errSecIO);
  EXPECT_FALSE(fs::exists(keychain.directory() / "generic-passwords.plist"));
  item.valueData = security::Bytes(storeCap - 1024, 3);
  ASSERT_EQ(security::SecItemAdd(item), security::errSecSuccess);
  const security::KeychainQuery query{.service = std::string("s")};
  EXPECT_EQ(security::SecItemUpdate(query, {.valueData = security::Bytes(storeCap, 4)}), security::errSecIO);
  security::KeychainItem found;
  ASSERT_EQ(security::SecItemCopyMatching(query, {.data = true}, &found), security::errSecSuccess);
  EXPECT_EQ(found.valueData, security::Bytes(storeCap - 1024, 3));
  EXPECT_LE(fs::file_size(keychain.directory() / "generic-passwords.plist"), storeCap);
}

}  // namespace
}  // namespace tallify
