#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"
#include "platform/security/Keychain.h"

namespace analytics {

// Short strings kept in the keychain as generic-password items, so that they outlive the
// removal of the app's preferences (the engine keeps its first-open count, "_pfo", here
// under the bundle identifier). One item per (identifier, app ID): service = app ID,
// account = generic = identifier, value = the string's UTF-8 bytes, written readable at
// all times and never moved to another device.
//
// Nothing is logged: a failed write answers false, a failed read nothing. All calls run
// on the caller's thread; the keychain serialises them.
class ZIVKeychainWrapper {
 public:
  ZIVKeychainWrapper() = delete;

  // Writes `value`, which must be a string with at least one byte (anything else: false,
  // nothing written), updating the pair's item when one exists. True when the keychain
  // took the write; false, nothing written, when it could not say whether one exists. An item whose value does not read as text (empty or not UTF-8) is
  // overwritten, so it cannot block the pair for good.
  [[nodiscard]] static bool upsertKeychainValue(const foundation::PlistValue& value,
                                                std::string_view identifier, std::string_view appID);
  // The pair's string; nothing when there is no item or its bytes are empty or not UTF-8.
  // The first read of a non-empty pair in the process also rewrites that pair's item from
  // the older byte-valued attributes to text ones (migrateKeychainDataToString...).
  // `status`, when given, gets the keychain's answer to the read: errSecSuccess,
  // errSecItemNotFound (also for an empty part of the pair), or a failure after which
  // whether there is a value is not known (errSecInteractionNotAllowed: another program
  // holds the keychain; errSecIO).
  [[nodiscard]] static std::optional<std::string> keychainValueWithIdentifier(std::string_view identifier,
                                                                              std::string_view appID,
                                                                              security::OSStatus* status = nullptr);
  // Deletes the pair's item; the outcome is not reported.
  static void deleteKeychainValueWithIdentifier(std::string_view identifier, std::string_view appID);
  // The pair's raw value bytes, or nothing; `status` as above.
  [[nodiscard]] static std::optional<security::Bytes> keychainDataWithIdentifier(std::string_view identifier,
                                                                                 std::string_view appID,
                                                                                 security::OSStatus* status = nullptr);
  // Whether the pair's item holds its account or generic attribute as bytes rather than
  // text. False for an empty identifier or app ID and when there is no item.
  static bool isMigrationNeededForIdentifier(std::string_view identifier, std::string_view appID);
  // Rewrites account and generic as text when a migration is needed and the item holds a
  // value. The outcome is ignored.
  static void migrateKeychainDataToStringWithIdentifier(std::string_view identifier,
                                                        std::string_view appID);
  // The query for the pair; nothing when either is empty.
  static std::optional<security::KeychainQuery> searchDirectoryForIdentifier(std::string_view identifier,
                                                                             std::string_view appID);

  // --- Test hooks.
  // Arms the once-per-process migration again (tests).
  static void resetMigrationForTesting();
};

}  // namespace analytics
