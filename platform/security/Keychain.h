#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/security/SecStatus.h"

namespace security {

using Bytes = std::vector<uint8_t>;

// An attribute that current items hold as text and older items may hold as bytes. A text
// and a byte value match when their bytes are equal.
using AttributeValue = std::variant<std::string, Bytes>;

// The bytes of an attribute value, whatever its form.
Bytes attributeBytes(const AttributeValue& value);

// When an item may be read (kSecAttrAccessible). This store keeps the class with the item
// and reports it back; a single-user desktop has no locked state, so every class is
// readable at all times.
enum class Accessibility {
  WhenUnlocked,
  AfterFirstUnlock,
  Always,
  WhenUnlockedThisDeviceOnly,
  AfterFirstUnlockThisDeviceOnly,
  AlwaysThisDeviceOnly,
};

// A generic-password item (kSecClassGenericPassword), or the attributes to change in an
// update. Absent members are "not given".
struct KeychainItem {
  std::optional<std::string> service = std::nullopt;          // kSecAttrService
  std::optional<AttributeValue> account = std::nullopt;       // kSecAttrAccount
  std::optional<AttributeValue> generic = std::nullopt;       // kSecAttrGeneric
  std::optional<Accessibility> accessibility = std::nullopt;  // kSecAttrAccessible
  std::optional<Bytes> valueData = std::nullopt;              // kSecValueData

  bool operator==(const KeychainItem&) const = default;
};

// Which items a call applies to: every attribute given must match; an empty query
// matches every item.
struct KeychainQuery {
  std::optional<std::string> service = std::nullopt;
  std::optional<AttributeValue> account = std::nullopt;
  std::optional<AttributeValue> generic = std::nullopt;
};

// What SecItemCopyMatching hands back of the item it found.
struct KeychainReturn {
  bool data = false;        // kSecReturnData
  bool attributes = false;  // kSecReturnAttributes
};

// The keychain: a small store of generic-password items that belongs to the user, not to
// the app, so it outlives the removal of the app's home (its preferences, its data).
//
// Where: the directory keychainDirectory() names, created with mode 0700; the items live
// in one property-list file in it, mode 0600, replaced atomically at every change, so a
// crash leaves either the old or the new set of items. The file (which may be a link) is
// read as foundation::readSettingsFile reads: one that cannot be read (no permission, not a
// regular file, larger than 1 MiB) is never waited on and is left as it is; every call
// then fails with errSecIO, and the first says why on standard error. A regular file that
// is read but is not a store is moved aside ("<file>.corrupt") and the store starts empty.
//
// Uniqueness: at most one item per (service, account); an add or update that would make a
// second one fails with errSecDuplicateItem.
//
// Thread-safe: every call holds a process-wide lock, and an advisory file lock against
// other processes (KeychainLock.h), for its whole read-change-write. A call that does not
// get the file lock reads and changes nothing and fails with errSecInteractionNotAllowed
// (another program held it the whole wait: whether an item exists is not known) or
// errSecIO (the lock file cannot be used), never with errSecItemNotFound.
//
// The names and codes follow the platform's keychain calls.

// A change that would make the store's file larger than the 1 MiB its reader takes is not
// written: the call fails with errSecIO and the store stays as it was.
//
// Adds `item`. It needs a service, an account and a value (errSecParam otherwise); a
// missing accessibility is stored as WhenUnlocked. errSecSuccess, errSecDuplicateItem, or
// errSecIO when the store could not be written.
[[nodiscard]] OSStatus SecItemAdd(const KeychainItem& item);

// Changes, in every item matching `query`, the attributes given in `attributesToUpdate`.
// errSecSuccess, errSecItemNotFound when nothing matched, errSecDuplicateItem when the
// change would give two items the same (service, account), errSecIO.
[[nodiscard]] OSStatus SecItemUpdate(const KeychainQuery& query, const KeychainItem& attributesToUpdate);

// Finds the first item (in the order they were added) matching `query` (a match limit of
// one). On errSecSuccess `*result` (when given) receives the value bytes when
// `what.data`, the attributes when `what.attributes`, and nothing else.
// errSecItemNotFound when nothing matched; errSecIO when the store could not be read.
[[nodiscard]] OSStatus SecItemCopyMatching(const KeychainQuery& query, KeychainReturn what, KeychainItem* result);

// Removes every item matching `query`. errSecSuccess, errSecItemNotFound, errSecIO.
[[nodiscard]] OSStatus SecItemDelete(const KeychainQuery& query);

// The directory of the store, looked up at every call: $TALLIFY_KEYCHAIN_DIR when set and
// not empty (tests point it at a temporary directory), else
// $XDG_CONFIG_HOME/tallify-keychain when that is an absolute path, else
// ~/.config/tallify-keychain.
std::filesystem::path keychainDirectory();

}  // namespace security
