#include "platform/security/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/console/Console.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/AnswerInChild.h"
#include "tests/support/HeldKeychainLock.h"
#include "tests/support/NotAFile.h"
#include "tests/support/TemporaryAppHome.h"
#include "tests/support/TemporaryKeychain.h"

namespace security {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

KeychainItem item(std::string service, std::string account, std::string value) {
  KeychainItem made;
  made.service = std::move(service);
  made.account = AttributeValue(account);
  made.generic = AttributeValue(std::move(account));
  made.accessibility = Accessibility::AlwaysThisDeviceOnly;
  made.valueData = bytesOf(value);
  return made;
}

std::optional<Bytes> valueOf(const KeychainQuery& query) {
  KeychainItem found;
  if (SecItemCopyMatching(query, {.data = true}, &found) != errSecSuccess) return std::nullopt;
  return found.valueData;
}

TEST(KeychainTest, AddCopyUpdateDeleteWithThePlatformsCodes) {
  testsupport::ScopedTemporaryKeychain keychain;
  KeychainQuery pfo{"com.tallify.app", AttributeValue("_pfo"), std::nullopt};

  EXPECT_EQ(valueOf(pfo), std::nullopt);
  EXPECT_EQ(SecItemUpdate(pfo, {.valueData = bytesOf("2")}), errSecItemNotFound);
  EXPECT_EQ(SecItemDelete(pfo), errSecItemNotFound);

  ASSERT_EQ(SecItemAdd(item("com.tallify.app", "_pfo", "1")), errSecSuccess);
  ASSERT_EQ(SecItemAdd(item("other.app", "_pfo", "9")), errSecSuccess) << "another service";
  EXPECT_EQ(SecItemAdd(item("com.tallify.app", "_pfo", "5")), errSecDuplicateItem);
  EXPECT_EQ(valueOf(pfo), bytesOf("1"));

  EXPECT_EQ(SecItemUpdate(pfo, {.valueData = bytesOf("2")}), errSecSuccess);
  KeychainItem found;
  ASSERT_EQ(SecItemCopyMatching(pfo, {.data = true, .attributes = true}, &found), errSecSuccess);
  EXPECT_EQ(found, item("com.tallify.app", "_pfo", "2"));
  ASSERT_EQ(SecItemCopyMatching(pfo, {.attributes = true}, &found), errSecSuccess);
  EXPECT_FALSE(found.valueData) << "only what was asked for comes back";

  EXPECT_EQ(SecItemUpdate({"other.app", std::nullopt, std::nullopt},
                          {.service = std::string("com.tallify.app")}),
            errSecDuplicateItem)
      << "an update may not create a second (service, account)";
  EXPECT_EQ(valueOf({"other.app", std::nullopt, std::nullopt}), bytesOf("9"));

  EXPECT_EQ(SecItemDelete(pfo), errSecSuccess);
  EXPECT_EQ(valueOf(pfo), std::nullopt);
  EXPECT_EQ(valueOf({"other.app", std::nullopt, std::nullopt}), bytesOf("9"));
  EXPECT_EQ(SecItemAdd({.service = std::string("s")}), errSecParam);
}

TEST(KeychainTest, TextAndByteAttributesMatchByTheirBytes) {
  testsupport::ScopedTemporaryKeychain keychain;
  KeychainItem legacy = item("com.tallify.app", "_pfo", "3");
  legacy.account = AttributeValue(bytesOf("_pfo"));
  legacy.generic = AttributeValue(bytesOf("_pfo"));
  ASSERT_EQ(SecItemAdd(legacy), errSecSuccess);

  KeychainQuery byText{"com.tallify.app", AttributeValue("_pfo"), AttributeValue("_pfo")};
  KeychainItem found;
  ASSERT_EQ(SecItemCopyMatching(byText, {.attributes = true}, &found), errSecSuccess);
  EXPECT_TRUE(std::holds_alternative<Bytes>(*found.account)) << "the stored form is reported";

  ASSERT_EQ(
      SecItemUpdate(byText, {.account = AttributeValue("_pfo"), .generic = AttributeValue("_pfo")}),
      errSecSuccess);
  ASSERT_EQ(SecItemCopyMatching(byText, {.attributes = true}, &found), errSecSuccess);
  EXPECT_EQ(found.account, AttributeValue("_pfo"));
}

TEST(KeychainTest, LivesOutsideTheAppHomeWithPrivateModes) {
  testsupport::ScopedTemporaryKeychain keychain;
  {
    testsupport::ScopedTemporaryAppHome home;
    ASSERT_EQ(SecItemAdd(item("com.tallify.app", "_pfo", "7")), errSecSuccess);
    EXPECT_FALSE(keychain.directory().string().starts_with(home.root().string()));
  }  // the app and all its data are gone
  testsupport::ScopedTemporaryAppHome reinstalled;
  EXPECT_EQ(valueOf({"com.tallify.app", AttributeValue("_pfo"), std::nullopt}), bytesOf("7"));

  struct stat info;
  ASSERT_EQ(::stat(keychain.directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  auto names = foundation::FileManager::contentsOfDirectoryAtPath(keychain.directory());
  ASSERT_TRUE(names);
  for (const auto& name : *names) {
    ASSERT_EQ(::stat((keychain.directory() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

TEST(KeychainTest, ADamagedStoreIsSetAsideAndTheStoreStartsAgain) {
  testsupport::ScopedTemporaryKeychain keychain;
  ASSERT_EQ(SecItemAdd(item("s", "a", "v")), errSecSuccess);
  auto names = foundation::FileManager::contentsOfDirectoryAtPath(keychain.directory());
  ASSERT_TRUE(names);
  std::filesystem::path store;
  for (const auto& name : *names) {
    if (name.ends_with(".plist")) store = keychain.directory() / name;
  }
  ASSERT_TRUE(foundation::FileManager::writeAtomically(std::string_view("garbage"), store));

  console::ScopedCapture errors(console::Channel::StandardError);
  EXPECT_EQ(valueOf({"s", std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_TRUE(foundation::FileManager::fileExistsAtPath(store.string() + ".corrupt"));
  EXPECT_NE(errors.text().find("is not a keychain store"), std::string::npos);
  EXPECT_EQ(SecItemAdd(item("s", "a", "w")), errSecSuccess);
  EXPECT_EQ(valueOf({"s", std::nullopt, std::nullopt}), bytesOf("w"));
}

TEST(KeychainTest, ADamagedStoreThatCannotBeSetAsideIsNotReportedAsMoved) {
  testsupport::ScopedTemporaryKeychain keychain;
  ASSERT_EQ(SecItemAdd(item("s", "a", "v")), errSecSuccess);
  auto names = foundation::FileManager::contentsOfDirectoryAtPath(keychain.directory());
  ASSERT_TRUE(names);
  std::filesystem::path store;
  for (const auto& name : *names) {
    if (name.ends_with(".plist")) store = keychain.directory() / name;
  }
  ASSERT_TRUE(foundation::FileManager::writeAtomically(std::string_view("garbage"), store));
  // A folder with something in it where the copy would go makes the move fail.
  ASSERT_TRUE(foundation::FileManager::createDirectoryAtPath(store.string() + ".corrupt/occupied"));

  console::ScopedCapture errors(console::Channel::StandardError);
  EXPECT_EQ(valueOf({"s", std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_NE(errors.text().find("could not be moved aside"), std::string::npos) << errors.text();
  EXPECT_EQ(errors.text().find("moved to"), std::string::npos) << errors.text();
}

// The store is a link to a FIFO or to /dev/zero, a huge file or a folder: every call fails
// with errSecIO at once, without filling the memory (run in a child, which is killed if it
// does not answer), the first saying why; the store is left as it is, neither set aside nor
// replaced, as what it leads to may hold the first-open count.
TEST(KeychainTest, AStoreThatIsNotARegularFileWithinTheCapIsLeftAsItIs) {
  testsupport::ScopedTemporaryKeychain keychain;
  ASSERT_TRUE(foundation::FileManager::createDirectoryAtPath(keychain.directory(), nullptr, 0700));
  const std::filesystem::path store = keychain.directory() / "generic-passwords.plist";
  for (const auto& kind : testsupport::notAFileKinds()) {
    SCOPED_TRACE(kind.what);
    kind.make(store);
    struct stat before {};
    ASSERT_EQ(::lstat(store.c_str(), &before), 0);
    const std::string told = testsupport::answerInChild([] {
      console::ScopedCapture errors(console::Channel::StandardError);
      const OSStatus added = SecItemAdd(item("com.tallify.app", "_pfo", "1"));
      KeychainItem found;
      const OSStatus copied = SecItemCopyMatching({"com.tallify.app", std::nullopt, std::nullopt}, {.data = true}, &found);
      return std::to_string(added) + " " + std::to_string(copied) + ": " + errors.text();
    }, std::chrono::seconds(30));
    EXPECT_EQ(told, std::to_string(errSecIO) + " " + std::to_string(errSecIO) + ": Keychain: " + store.string() + " " +
                        kind.said + "; the keychain is not used until it can be read\n");
    struct stat after {};
    ASSERT_EQ(::lstat(store.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same entry, not replaced";
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(store.string() + ".corrupt")));
    std::filesystem::remove_all(store);
  }
}

// How long a keychain call waits for the store's lock while another program holds it, and
// how long the call may take: three times that wait (a loaded machine adds to the wait,
// never that much).
constexpr std::chrono::seconds kLockWait{2};
constexpr std::chrono::seconds kCallBound{3 * kLockWait};

// The store's lock that cannot be taken: held by another program beyond the wait, or a
// link (dangling: following it would make its target). Every call fails at once or after
// the wait of 2 s (held: never sooner, which load can only delay), each within three times
// that as the child that makes it measures (the child is killed if it does not answer in a
// minute, a bound for a hang), with a code that is not errSecItemNotFound, though the store
// holds the item; the first says why, once; nothing is read or changed, and nothing is made
// where a link leads. Once the lock is the store's own again, the item is there as it was.
TEST(KeychainTest, ALockThatCannotBeTakenFailsEveryCallSayingWhyOnce) {
  testsupport::ScopedTemporaryKeychain keychain;
  ASSERT_EQ(SecItemAdd(item("com.tallify.app", "_pfo", "7")), errSecSuccess);
  const std::filesystem::path lock = keychain.directory() / ".lock", target = keychain.directory() / "elsewhere";
  const struct {
    const char* name;
    bool held;     // by another program (each call waits for it first), else a dangling link
    OSStatus code;
    std::string said;
  } cases[] = {
      {"held by another program", true, errSecInteractionNotAllowed,
       "another program holds " + lock.string() + " and did not let go of it within 2 s"},
      {"a dangling link", false, errSecIO,
       lock.string() + " cannot be opened (it is a symbolic link, which Tallify does not follow there)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(lock);
    std::optional<testsupport::HeldKeychainLock> holder;
    if (c.held) {
      holder.emplace(keychain.directory());
      ASSERT_TRUE(holder->held());
    } else {
      std::filesystem::create_symlink(target, lock);
    }
    const std::string told = testsupport::answerInChild([least = c.held ? kLockWait : std::chrono::seconds(0)] {
      console::ScopedCapture errors(console::Channel::StandardError);
      // Each call's code, and how long it took when that is past the bound or short of the wait.
      std::string codes;
      const auto timed = [&codes, least](const std::function<OSStatus()>& call) {
        const auto start = std::chrono::steady_clock::now();
        const OSStatus status = call();
        const auto took = std::chrono::steady_clock::now() - start;
        codes += (codes.empty() ? "" : " ") + std::to_string(status);
        if (took > kCallBound || took < least) {
          codes += " (after " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                   " ms)";
        }
      };
      KeychainItem found;
      timed([&] { return SecItemCopyMatching({"com.tallify.app", std::nullopt, std::nullopt}, {.data = true}, &found); });
      timed([] { return SecItemAdd(item("com.tallify.app", "_other", "1")); });
      timed([] { return SecItemUpdate({"com.tallify.app", std::nullopt, std::nullopt}, {.valueData = bytesOf("8")}); });
      return codes + ": " + errors.text();
    });
    const std::string code = std::to_string(c.code);
    EXPECT_EQ(told.substr(0, told.find(':')), code + " " + code + " " + code)
        << "each call within " << kCallBound.count() << " s, and not before the wait: " << told;
    EXPECT_NE(told.find("Keychain: " + c.said), std::string::npos) << told;
    EXPECT_EQ(told.find("Keychain: "), told.rfind("Keychain: ")) << "said once: " << told;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target))) << "made where the link leads";
    if (holder) {
      holder->release();
      EXPECT_FALSE(holder->releasedByWatchdog());
    }
    std::filesystem::remove(lock);
    EXPECT_EQ(valueOf({"com.tallify.app", AttributeValue("_pfo"), std::nullopt}), bytesOf("7"));
    EXPECT_EQ(valueOf({"com.tallify.app", AttributeValue("_other"), std::nullopt}), std::nullopt);
  }
}

TEST(KeychainTest, ConcurrentAddsAllLand) {
  testsupport::ScopedTemporaryKeychain keychain;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(SecItemAdd(item("s", std::to_string(t) + "-" + std::to_string(i), "v")), errSecSuccess);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) {
      KeychainQuery query{"s", AttributeValue(std::to_string(t) + "-" + std::to_string(i)),
                          std::nullopt};
      EXPECT_EQ(valueOf(query), bytesOf("v"));
    }
  }
}

}  // namespace
}  // namespace security
