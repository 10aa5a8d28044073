/*
 * Tests the keychain wrapper's upsert, read and delete against a temporary keychain. It also tests
 * the migration of items whose account and generic attributes were stored as bytes into items with
 * text attributes. The wrapper keeps migration state for the whole process, so SetUp and TearDown
 * reset it around each test. Tests add legacy or malformed items directly with SecItemAdd, then
 * check the outcome through the wrapper and through SecItemCopyMatching.
 */
#include "analytics/config/ZIVKeychainWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "tests/support/TemporaryKeychain.h"

namespace analytics {
namespace {

using security::AttributeValue;
using security::Bytes;

Bytes keychainBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

class ZIVKeychainWrapperTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps one test's migration run from leaking into the next, because a
  // process migrates only one pair.
  void SetUp() override { ZIVKeychainWrapper::resetMigrationForTesting(); }
  void TearDown() override { ZIVKeychainWrapper::resetMigrationForTesting(); }

  // An item as an older library wrote it: account and generic held as bytes.
  static void addLegacyItem(const std::string& identifier, const std::string& appID, const std::string& value) {
    security::KeychainItem item;
    item.service = appID;
    item.account = AttributeValue(keychainBytes(identifier));
    item.generic = AttributeValue(keychainBytes(identifier));
    item.valueData = keychainBytes(value);
    ASSERT_EQ(security::SecItemAdd(item), security::errSecSuccess);
  }
  // Looks the item up by service with text account and generic, and reports whether both
  // attributes came back as strings, that is, whether the item was migrated. A failed lookup
  // leaves found empty, so the result is false.
  static bool attributesAreText(const std::string& identifier, const std::string& appID) {
    security::KeychainItem found;
    security::KeychainQuery query{appID, AttributeValue(identifier), AttributeValue(identifier)};
    EXPECT_EQ(security::SecItemCopyMatching(query, {.data = false, .attributes = true}, &found),
              security::errSecSuccess);
    return found.account && std::holds_alternative<std::string>(*found.account) && found.generic &&
           std::holds_alternative<std::string>(*found.generic);
  }

  testsupport::ScopedTemporaryKeychain keychain_;
};

TEST_F(ZIVKeychainWrapperTest, UpsertWritesReadsUpdatesAndDeletesOneItem) {
  EXPECT_TRUE(ZIVKeychainWrapper::upsertKeychainValue(std::string("1"), "_pfo", "com.tallify.app"));
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", "com.tallify.app"), "1");
  EXPECT_TRUE(ZIVKeychainWrapper::upsertKeychainValue(std::string("2"), "_pfo", "com.tallify.app"));
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", "com.tallify.app"), "2");

  security::KeychainItem found;
  // Querying by service alone matches whatever item the two upserts left, so this checks the
  // accessibility the wrapper writes.
  ASSERT_EQ(security::SecItemCopyMatching({"com.tallify.app", std::nullopt, std::nullopt},
                                          {.data = true, .attributes = true}, &found),
            security::errSecSuccess);
  EXPECT_EQ(found.accessibility, security::Accessibility::AlwaysThisDeviceOnly);

  // One delete leaves nothing, so the update did not add a second item.
  ZIVKeychainWrapper::deleteKeychainValueWithIdentifier("_pfo", "com.tallify.app");
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", "com.tallify.app"), std::nullopt);
  EXPECT_EQ(ZIVKeychainWrapper::keychainDataWithIdentifier("_pfo", "com.tallify.app"), std::nullopt);
}

TEST_F(ZIVKeychainWrapperTest, RefusedValuesAndEmptyPairsTouchNothing) {
  // An empty string, a non-string value (5), an empty app ID and an empty identifier are each
  // refused before the keychain is touched.
  EXPECT_FALSE(ZIVKeychainWrapper::upsertKeychainValue(std::string(""), "_pfo", "app"));
  EXPECT_FALSE(ZIVKeychainWrapper::upsertKeychainValue(foundation::PlistValue(5), "_pfo", "app"));
  EXPECT_FALSE(ZIVKeychainWrapper::upsertKeychainValue(std::string("1"), "_pfo", ""));
  EXPECT_FALSE(ZIVKeychainWrapper::upsertKeychainValue(std::string("1"), "", "app"));
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", ""), std::nullopt);
  EXPECT_EQ(ZIVKeychainWrapper::searchDirectoryForIdentifier("", "app"), std::nullopt);
  EXPECT_FALSE(ZIVKeychainWrapper::isMigrationNeededForIdentifier("_pfo", ""));
  ZIVKeychainWrapper::deleteKeychainValueWithIdentifier("_pfo", "");
  // The store is created at its first use; none of the calls above reached it.
  EXPECT_FALSE(std::filesystem::exists(keychain_.directory()));
}

TEST_F(ZIVKeychainWrapperTest, MigratesOnlyTheFirstNamedPairOfTheProcess) {
  addLegacyItem("_pfo", "app", "7");
  addLegacyItem("_other", "app", "8");
  EXPECT_TRUE(ZIVKeychainWrapper::isMigrationNeededForIdentifier("_pfo", "app"));

  // A read with an empty part has nothing to migrate and leaves the one run unused.
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", ""), std::nullopt);
  // This read migrates "_pfo". It returns "7" and rewrites the attributes as text, after which
  // migration is no longer reported as needed.
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", "app"), "7");
  EXPECT_TRUE(attributesAreText("_pfo", "app"));
  EXPECT_FALSE(ZIVKeychainWrapper::isMigrationNeededForIdentifier("_pfo", "app"));

  // Legacy items still read (text and bytes attributes match), but only once per process
  // does a read migrate.
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_other", "app"), "8");
  // The read of "_other" found the bytes-attribute item but left it unchanged, because the one
  // migration of this process is spent.
  EXPECT_FALSE(attributesAreText("_other", "app"));
  EXPECT_TRUE(ZIVKeychainWrapper::isMigrationNeededForIdentifier("_other", "app"));
}

TEST_F(ZIVKeychainWrapperTest, AnItemWhoseValueIsNotTextIsOverwritten) {
  security::KeychainItem item;
  item.service = "app";
  item.account = AttributeValue(std::string("_pfo"));
  item.generic = AttributeValue(std::string("_pfo"));
  item.valueData = Bytes{0xff, 0xfe};
  ASSERT_EQ(security::SecItemAdd(item), security::errSecSuccess);
  // Bytes 0xff 0xfe are not text, so the read gives nullopt instead of a value. The upsert that
  // follows must still replace that item.
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", "app"), std::nullopt);

  EXPECT_TRUE(ZIVKeychainWrapper::upsertKeychainValue(std::string("3"), "_pfo", "app"));
  EXPECT_EQ(ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", "app"), "3");
}

}  // namespace
}  // namespace analytics
