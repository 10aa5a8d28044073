/*
 * Keeps a generic-password keychain as one binary property list file in a per-user directory.
 * Every SecItem call builds a StoreAccess, which holds a process-wide mutex and a KeychainLock on
 * the directory, reads the whole item list, changes it in memory and writes it back through
 * FileManager::writeAtomically while still locked. An item's identity is its service plus its
 * account. Queries match on whichever of service, account and generic they give. The answers are
 * SecItem status codes: errSecParam, errSecDuplicateItem, errSecItemNotFound or errSecIO.
 */
#include "platform/security/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/console/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SettingsFile.h"
#include "platform/security/KeychainLock.h"

namespace security {

namespace {

namespace fs = std::filesystem;
using foundation::PlistValue;

constexpr const char* kStoreFileName = "generic-passwords.plist";
constexpr int kStoreVersion = 1;
// The most the store's file holds: what its reader takes, and what its writer keeps under.
constexpr uint64_t kStoreCap = foundation::kSettingsFileCap;

// The file stores the name, and the Accessibility value is its index here, so this order and the
// enum's order must stay the same for encodeItem and decodeItem.
constexpr std::array<const char*, 6> kAccessibilityNames = {
    "WhenUnlocked",
    "AfterFirstUnlock",
    "Always",
    "WhenUnlockedThisDeviceOnly",
    "AfterFirstUnlockThisDeviceOnly",
    "AlwaysThisDeviceOnly",
};

// One mutex for the whole process: StoreAccess holds it for a full load–change–save, so calls from
// different threads run one after another.
std::mutex& storeMutex() {
  static std::mutex mutex;
  return mutex;
}

// Compares on raw bytes, so the string "a" matches the data {'a'}.
bool sameBytes(const AttributeValue& a, const AttributeValue& b) {
  return attributeBytes(a) == attributeBytes(b);
}

template <typename T>
bool matchesIfGiven(const std::optional<T>& wanted, const std::optional<T>& actual) {
  // An absent query field matches any item, even one without that field; a given field needs the
  // item to have one equal to it.
  if (!wanted) return true;
  if (!actual) return false;
  if constexpr (std::is_same_v<T, AttributeValue>) {
    return sameBytes(*wanted, *actual);
  } else {
    return *wanted == *actual;
  }
}

bool matches(const KeychainQuery& query, const KeychainItem& item) {
  return matchesIfGiven(query.service, item.service) &&
         matchesIfGiven(query.account, item.account) && matchesIfGiven(query.generic, item.generic);
}

// Both items need an account, and services compare as optionals, so two items with no service
// share an identity when their accounts have the same bytes.
bool sameIdentity(const KeychainItem& a, const KeychainItem& b) {
  return a.service == b.service && a.account && b.account && sameBytes(*a.account, *b.account);
}

// --- The file form: {"version": 1, "items": [{...}, ...]}.

PlistValue encodeAttribute(const AttributeValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return PlistValue(*text);
  return PlistValue(std::get<Bytes>(value));
}

// Other property list types decode as absent instead of failing the entry.
std::optional<AttributeValue> decodeAttribute(const PlistValue* value) {
  if (!value) return std::nullopt;
  if (const std::string* text = value->asString()) return AttributeValue(*text);
  if (const Bytes* data = value->asData()) return AttributeValue(*data);
  return std::nullopt;
}

PlistValue encodeItem(const KeychainItem& item) {
  PlistValue::Dictionary entry;
  if (item.service) entry["service"] = *item.service;
  if (item.account) entry["account"] = encodeAttribute(*item.account);
  if (item.generic) entry["generic"] = encodeAttribute(*item.generic);
  if (item.accessibility) {
    // The enum value indexes the name table.
    entry["accessibility"] = kAccessibilityNames[static_cast<size_t>(*item.accessibility)];
  }
  if (item.valueData) entry["value"] = *item.valueData;
  return entry;
}

std::optional<KeychainItem> decodeItem(const PlistValue& value) {
  const auto* entry = value.asDictionary();
  if (!entry) return std::nullopt;
  KeychainItem item;
  if (const PlistValue* service = value.objectForKey("service")) {
    // A service of any other type fails the whole entry, and load then sets the file aside.
    if (!service->asString()) return std::nullopt;
    item.service = *service->asString();
  }
  item.account = decodeAttribute(value.objectForKey("account"));
  item.generic = decodeAttribute(value.objectForKey("generic"));
  if (const PlistValue* accessibility = value.objectForKey("accessibility")) {
    const std::string* name = accessibility->asString();
    // An unknown name leaves accessibility unset instead of failing the entry.
    for (size_t i = 0; name && i < kAccessibilityNames.size(); ++i) {
      if (*name == kAccessibilityNames[i]) item.accessibility = static_cast<Accessibility>(i);
    }
  }
  if (const PlistValue* data = value.objectForKey("value")) {
    if (!data->asData()) return std::nullopt;
    item.valueData = *data->asData();
  }
  return item;
}

// Holds the process lock and the file lock of the store for one call.
class StoreAccess {
 public:
  // The mutex is taken first, so the directory setup below also runs one call at a time.
  StoreAccess() : lock_(storeMutex()), directory_(keychainDirectory()) {
    std::error_code ec;
    fs::create_directories(directory_.parent_path(), ec);
    // When mkdir fails for a reason other than EEXIST, or the path is not a directory, fileLock_
    // stays empty and status() answers errSecIO.
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) return;
    // Tighten a directory that was made by someone else with a looser mode.
    struct stat info;
    if (::stat(directory_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    // Only the group and other bits are dropped, and only on a directory this user owns.
    if ((info.st_mode & 0077) != 0 && info.st_uid == ::getuid()) ::chmod(directory_.c_str(), 0700);
    fileLock_.emplace(directory_);
  }
  StoreAccess(const StoreAccess&) = delete;
  StoreAccess& operator=(const StoreAccess&) = delete;

  // errSecSuccess when the store may be read and changed, else what every call answers.
  OSStatus status() const { return fileLock_ ? fileLock_->status() : errSecIO; }

  // The stored items; false when the store could not be read.
  bool load(std::vector<KeychainItem>& items) const {
    items.clear();
    const foundation::SettingsFile stored = foundation::readSettingsFile(file(), kStoreCap);
    // A store that has never been written is empty, not an error.
    if (stored.outcome == foundation::SettingsFile::Outcome::Missing) return true;
    if (!stored.read()) {
      // Left as it is: no store of ours (a FIFO, a device, a huge file) is set aside or
      // replaced, and whatever it holds stays for the user to put right. Every call asks
      // again; it is said once.
      static std::atomic<bool> said{false};
      if (!said.exchange(true)) {
        console::writeLine(console::Channel::StandardError,
                           "Keychain: " + stored.reason + "; the keychain is not used until it can be read");
      }
      return false;
    }
    // An empty file is likewise an empty store.
    if (stored.bytes.empty()) return true;
    auto root = foundation::PropertyListSerialization::propertyListWithData(stored.bytes);
    // A file that does not parse, or has no items array, is handled like an entry that fails to
    // decode.
    const PlistValue* list = root ? root->objectForKey("items") : nullptr;
    bool readable = list && list->asArray();
    // The loop stops at the first bad entry, and everything decoded before it is dropped below.
    for (size_t i = 0; readable && i < list->asArray()->size(); ++i) {
      auto item = decodeItem((*list->asArray())[i]);
      if (!item) readable = false;
      if (item) items.push_back(std::move(*item));
    }
    if (!readable) {
      // Keep the damaged file for inspection instead of overwriting it with the next write.
      fs::path aside = file();
      aside += ".corrupt";
      foundation::Error moveError;
      const bool moved = foundation::FileManager::moveItemAtPath(file(), aside, &moveError);
      console::writeLine(console::Channel::StandardError,
                         "Keychain: " + file().string() + " is not a keychain store; " +
                             (moved ? "moved to " + aside.string()
                                    : "could not be moved aside (" + moveError.localizedDescription + ")") +
                             ", starting empty");
      items.clear();
    }
    return true;
  }

  bool save(const std::vector<KeychainItem>& items) const {
    PlistValue::Array list;
    for (const auto& item : items) list.push_back(encodeItem(item));
    PlistValue root(PlistValue::Dictionary{{"version", kStoreVersion}, {"items", std::move(list)}});
    auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(
        root, foundation::PropertyListFormat::Binary);
    // A store its reader would refuse is never written: the change fails instead.
    return bytes && bytes->size() <= kStoreCap &&
           foundation::FileManager::writeAtomically(*bytes, file(), nullptr, 0600);
  }

 private:
  fs::path file() const { return directory_ / kStoreFileName; }

  std::lock_guard<std::mutex> lock_;
  fs::path directory_;
  std::optional<KeychainLock> fileLock_;  // against other processes
};

}  // namespace

Bytes attributeBytes(const AttributeValue& value) {
  // A string gives its bytes unchanged, so text and data attributes compare on the same terms.
  if (const auto* text = std::get_if<std::string>(&value)) return Bytes(text->begin(), text->end());
  return std::get<Bytes>(value);
}

// TALLIFY_KEYCHAIN_DIR is used as given. XDG_CONFIG_HOME is used only when it is absolute; a
// relative value falls back to ~/.config under the home directory.
fs::path keychainDirectory() {
  if (const char* directory = foundation::FileManager::nonEmptyEnvironmentValue("TALLIFY_KEYCHAIN_DIR")) return directory;
  if (const char* config = foundation::FileManager::nonEmptyEnvironmentValue("XDG_CONFIG_HOME")) {
    fs::path base(config);
    if (base.is_absolute()) return base / "tallify-keychain";
  }
  return foundation::FileManager::homeDirectoryForCurrentUser() / ".config" / "tallify-keychain";
}

OSStatus SecItemAdd(const KeychainItem& item) {
  // The identity needs service and account, and a stored item needs a value.
  if (!item.service || !item.account || !item.valueData) return errSecParam;
  StoreAccess store;
  std::vector<KeychainItem> items;
  if (store.status() != errSecSuccess) return store.status();
  // A store that cannot be read answers errSecIO even after the lock succeeded.
  if (!store.load(items)) return errSecIO;
  for (const auto& existing : items) {
    if (sameIdentity(existing, item)) return errSecDuplicateItem;
  }
  KeychainItem added = item;
  // An item added without accessibility is stored as WhenUnlocked.
  if (!added.accessibility) added.accessibility = Accessibility::WhenUnlocked;
  items.push_back(std::move(added));
  return store.save(items) ? errSecSuccess : errSecIO;
}

OSStatus SecItemUpdate(const KeychainQuery& query, const KeychainItem& attributesToUpdate) {
  StoreAccess store;
  std::vector<KeychainItem> items;
  if (store.status() != errSecSuccess) return store.status();
  if (!store.load(items)) return errSecIO;
  bool found = false;
  for (auto& item : items) {
    if (!matches(query, item)) continue;
    found = true;
    // The given attributes replace those of every matching item, not only the first.
    if (attributesToUpdate.service) item.service = attributesToUpdate.service;
    if (attributesToUpdate.account) item.account = attributesToUpdate.account;
    if (attributesToUpdate.generic) item.generic = attributesToUpdate.generic;
    if (attributesToUpdate.accessibility) item.accessibility = attributesToUpdate.accessibility;
    if (attributesToUpdate.valueData) item.valueData = attributesToUpdate.valueData;
  }
  if (!found) return errSecItemNotFound;
  // A changed service or account can make two items share an identity; the whole update is then
  // refused and nothing is saved.
  for (size_t i = 0; i < items.size(); ++i) {
    for (size_t j = i + 1; j < items.size(); ++j) {
      if (sameIdentity(items[i], items[j])) return errSecDuplicateItem;
    }
  }
  return store.save(items) ? errSecSuccess : errSecIO;
}

OSStatus SecItemCopyMatching(const KeychainQuery& query, KeychainReturn what,
                             KeychainItem* result) {
  StoreAccess store;
  std::vector<KeychainItem> items;
  if (store.status() != errSecSuccess) return store.status();
  if (!store.load(items)) return errSecIO;
  // Only the first match in file order is returned.
  for (const auto& item : items) {
    if (!matches(query, item)) continue;
    if (result) {
      *result = {};
      if (what.attributes) {
        result->service = item.service;
        result->account = item.account;
        result->generic = item.generic;
        result->accessibility = item.accessibility;
      }
      if (what.data) result->valueData = item.valueData;
    }
    return errSecSuccess;
  }
  return errSecItemNotFound;
}

OSStatus SecItemDelete(const KeychainQuery& query) {
  StoreAccess store;
  std::vector<KeychainItem> items;
  if (store.status() != errSecSuccess) return store.status();
  if (!store.load(items)) return errSecIO;
  size_t before = items.size();
  // Every matching item is removed; a query that gives no service, account or generic removes them
  // all.
  std::erase_if(items, [&](const KeychainItem& item) { return matches(query, item); });
  if (items.size() == before) return errSecItemNotFound;
  return store.save(items) ? errSecSuccess : errSecIO;
}

}  // namespace security
