/*
 * Stores short strings as keychain items keyed by an (identifier, app ID) pair.
 * searchDirectoryForIdentifier builds the one query that every read, write, delete and migration
 * uses. Reads go through keychainValueWithIdentifier, which first starts a once-per-process
 * migration of the first named item's attributes to text, then decodes the bytes from
 * keychainDataWithIdentifier as UTF-8. A write reads first and chooses update or add from the
 * result. The migration flag is process-wide state guarded by a mutex and an atomic.
 */
#include "analytics/config/ZIVKeychainWrapper.h"

#include <atomic>
#include <mutex>
#include <variant>

#include "platform/foundation/Utf8.h"

namespace analytics {

namespace {

// Serialises the check-and-set of gMigrationDone, so two threads cannot both start the migration.
std::mutex gMigrationMutex;
std::atomic<bool> gMigrationDone{false};

// The migration runs once per process, for the first pair that names an item. A pair with
// an empty part has nothing to migrate, so it does not use up the one run.
void runMigrationOnce(std::string_view identifier, std::string_view appID) {
  if (identifier.empty() || appID.empty()) return;
  // Lock-free fast path once any thread has set the flag. This acquire pairs with the release
  // store below.
  if (gMigrationDone.load(std::memory_order_acquire)) return;
  std::lock_guard lock(gMigrationMutex);
  // Checked again under the lock, because another thread may have set the flag between the first
  // load and taking the lock.
  if (gMigrationDone.load(std::memory_order_relaxed)) return;
  // Set before the migration call while the lock is held, so later callers pass the fast path even
  // while the migration is still running, and a failed migration is not retried in this process.
  gMigrationDone.store(true, std::memory_order_release);
  ZIVKeychainWrapper::migrateKeychainDataToStringWithIdentifier(identifier, appID);
}

}  // namespace

std::optional<security::KeychainQuery> ZIVKeychainWrapper::searchDirectoryForIdentifier(
    std::string_view identifier, std::string_view appID) {
  // Every operation starts from this query, so an empty identifier or app ID turns a write into
  // false, a read into not-found, and a delete or migration check into nothing.
  if (identifier.empty() || appID.empty()) return std::nullopt;
  security::KeychainQuery query;
  query.service = std::string(appID);
  // Account and generic both carry the identifier as text, which is the form
  // isMigrationNeededForIdentifier checks for.
  query.account = security::AttributeValue(std::string(identifier));
  query.generic = security::AttributeValue(std::string(identifier));
  return query;
}

bool ZIVKeychainWrapper::upsertKeychainValue(const foundation::PlistValue& value,
                                             std::string_view identifier, std::string_view appID) {
  const std::string* text = value.asString();
  // Only a non-empty string is stored, because empty bytes would read back as no value.
  if (!text || text->empty()) return false;
  auto query = searchDirectoryForIdentifier(identifier, appID);
  if (!query) return false;
  security::Bytes bytes(text->begin(), text->end());

  security::OSStatus read = security::errSecSuccess;
  // This read also triggers the once-per-process migration before anything is written.
  auto current = keychainValueWithIdentifier(identifier, appID, &read);
  // Whether the pair has an item is not known: nothing is written blind.
  if (read != security::errSecSuccess && read != security::errSecItemNotFound) return false;
  security::KeychainItem change;
  change.valueData = bytes;
  // A readable value means the item exists, so only its value bytes are replaced and its other
  // attributes are left as they are.
  if (current && !current->empty()) return security::SecItemUpdate(*query, change) == security::errSecSuccess;

  security::KeychainItem item;
  item.service = query->service;
  item.account = query->account;
  item.generic = query->generic;
  item.accessibility = security::Accessibility::AlwaysThisDeviceOnly;
  item.valueData = bytes;
  // Example: an item holding non-UTF-8 bytes reads as nothing with errSecSuccess, so the add is
  // tried, gets errSecDuplicateItem and falls back to the update below.
  security::OSStatus status = security::SecItemAdd(item);
  // An item exists but its value did not read as text: replace the value.
  if (status == security::errSecDuplicateItem) status = security::SecItemUpdate(*query, change);
  return status == security::errSecSuccess;
}

std::optional<std::string> ZIVKeychainWrapper::keychainValueWithIdentifier(std::string_view identifier,
                                                                           std::string_view appID,
                                                                           security::OSStatus* status) {
  runMigrationOnce(identifier, appID);
  auto data = keychainDataWithIdentifier(identifier, appID, status);
  // Empty bytes count as no value, which matches upsertKeychainValue refusing to write an empty
  // string.
  if (!data || data->empty()) return std::nullopt;
  std::string text(data->begin(), data->end());
  // Bytes that are not UTF-8 give nothing while status stays errSecSuccess, so a caller can tell
  // an unreadable item from a missing one.
  if (!foundation::isValidUTF8(text)) return std::nullopt;
  return text;
}

void ZIVKeychainWrapper::deleteKeychainValueWithIdentifier(std::string_view identifier,
                                                           std::string_view appID) {
  auto query = searchDirectoryForIdentifier(identifier, appID);
  if (query) static_cast<void>(security::SecItemDelete(*query));
}

std::optional<security::Bytes> ZIVKeychainWrapper::keychainDataWithIdentifier(std::string_view identifier,
                                                                              std::string_view appID,
                                                                              security::OSStatus* status) {
  // Starts as not-found, so an empty part of the pair reports errSecItemNotFound without asking
  // the keychain.
  security::OSStatus answer = security::errSecItemNotFound;
  security::KeychainItem found;
  if (auto query = searchDirectoryForIdentifier(identifier, appID)) {
    answer = security::SecItemCopyMatching(*query, {.data = true, .attributes = false}, &found);
  }
  if (status) *status = answer;
  if (answer != security::errSecSuccess) return std::nullopt;
  return found.valueData;
}

bool ZIVKeychainWrapper::isMigrationNeededForIdentifier(std::string_view identifier, std::string_view appID) {
  auto query = searchDirectoryForIdentifier(identifier, appID);
  if (!query) return false;
  security::KeychainItem found;
  // Attributes are requested too, because the stored types of account and generic decide the
  // answer.
  if (security::SecItemCopyMatching(*query, {.data = true, .attributes = true}, &found) !=
      security::errSecSuccess) {
    return false;
  }
  bool accountIsText = found.account && std::holds_alternative<std::string>(*found.account);
  bool genericIsText = found.generic && std::holds_alternative<std::string>(*found.generic);
  // True when either attribute is missing or not text. Example: a text account with a byte-valued
  // generic gives true.
  return !(accountIsText && genericIsText);
}

void ZIVKeychainWrapper::migrateKeychainDataToStringWithIdentifier(std::string_view identifier,
                                                                   std::string_view appID) {
  if (!isMigrationNeededForIdentifier(identifier, appID)) return;
  auto query = searchDirectoryForIdentifier(identifier, appID);
  auto data = keychainDataWithIdentifier(identifier, appID);
  // An item with no value data is left untouched.
  if (!query || !data || data->empty()) return;
  security::KeychainItem change;
  change.account = security::AttributeValue(std::string(identifier));
  change.generic = security::AttributeValue(std::string(identifier));
  // Only account and generic are rewritten. The result is discarded, and because the flag is
  // already set, nothing retries this process.
  static_cast<void>(security::SecItemUpdate(*query, change));
}

void ZIVKeychainWrapper::resetMigrationForTesting() {
  // Taking the lock keeps the reset from interleaving with a migration that is running.
  std::lock_guard lock(gMigrationMutex);
  gMigrationDone.store(false, std::memory_order_release);
}

}  // namespace analytics
