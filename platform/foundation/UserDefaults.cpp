#include "platform/foundation/UserDefaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "platform/console/Console.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SettingsFile.h"

namespace foundation {

namespace fs = std::filesystem;

namespace detail {

// Change stamps: one counter for the process, so a stamp is never given twice, not even
// to a domain read again after its objects were forgotten.
std::atomic<uint64_t> gChangeStamps{0};
uint64_t nextChangeStamp() { return gChangeStamps.fetch_add(1, std::memory_order_relaxed) + 1; }

// One domain's contents, shared by every UserDefaults object over the same file.
struct UserDefaultsDomain {
  explicit UserDefaultsDomain(fs::path path) : file(std::move(path)) {}

  const fs::path file;
  std::mutex mutex;  // guards values, stored, dirty, generation and the stamps
  PlistValue::Dictionary values;
  // What the file holds, as far as this process knows: the values read from it, or those
  // of the last write that succeeded (see UserDefaults::keysNotWritten).
  PlistValue::Dictionary stored;
  bool dirty = false;
  uint64_t generation = 0;  // bumped by every change, so a write knows what it saved
  // When this domain was made, last emptied, and when each key was last written or
  // removed (see UserDefaults::changeStampForKeys).
  const uint64_t madeStamp = nextChangeStamp();
  uint64_t emptiedStamp = 0;
  std::map<std::string, uint64_t, std::less<>> keyStamps;
  // Every change stamped up to here is in the file: what it was read from, or the
  // snapshot of the last write that succeeded.
  uint64_t writtenStamp = madeStamp;
  std::mutex writeMutex;    // one file write at a time, so an older snapshot never wins
  // Why the file found at `file` is left as it was ("" when it is the domain's to write):
  // a regular file that could not be read, a folder, or a damaged file that could not be
  // moved aside. Nothing of it is in `values`, so no write or removal may take its place.
  // Set before the domain is shared, never changed after.
  std::string fileLeftAsFound;

  // Under `mutex`.
  void noteChanged(const std::string& key) {
    dirty = true;
    ++generation;
    keyStamps.insert_or_assign(key, nextChangeStamp());
  }
};

}  // namespace detail

namespace {

using Domain = detail::UserDefaultsDomain;

constexpr const char* kDefaultApplicationDomainName = "com.tallify.app";

// userInfo key of the error of a domain that would outgrow kFileCap: an EFBIG of the
// program's own, not of the process's file-size limit.
constexpr const char* kFileCapKey = "fileCap";

std::mutex gNameMutex;
// Bumped after anything that moves an object's domain other than the home: a new
// application domain name, or the in-memory domains being forgotten. Bumped after the
// change itself, so a reader that loads it first never keeps the old domain under the new
// value.
std::atomic<uint64_t> gPlacesGeneration{0};
std::string& applicationDomainNameStorage() {
  static std::string name = kDefaultApplicationDomainName;
  return name;
}

// Whether a domain's file of `size` bytes stays within the cap its reader takes; `error`
// says why not.
bool fitsTheFile(size_t size, const fs::path& file, Error* error) {
  if (size <= UserDefaults::kFileCap) return true;
  if (error) {
    *error = Error{kPOSIXErrorDomain,
                   EFBIG,
                   "The preferences " + file.string() + " would be larger than " +
                       std::to_string(UserDefaults::kFileCap >> 20) + " MiB",
                   {{"path", file.string()}, {kFileCapKey, std::to_string(UserDefaults::kFileCap)}}};
  }
  return false;
}

// Whether the domain's values, as `values` would make them, fit in its file (see
// fitsTheFile). Under the domain's mutex.
bool valuesFitTheFile(const PlistValue::Dictionary& values, const fs::path& file, Error* error) {
  auto bytes = PropertyListSerialization::dataWithPropertyList(PlistValue(values), PropertyListFormat::Binary, error);
  return bytes && fitsTheFile(bytes->size(), file, error);
}

// Writes the domain if it changed. `createDirectory` is false at process exit, when a
// vanished home must not be created again.
bool synchronizeDomain(Domain& domain, bool createDirectory, Error* error) {
  std::lock_guard writeLock(domain.writeMutex);
  PlistValue::Dictionary snapshot;
  uint64_t generation;
  // Changes of this domain are stamped under its mutex: those before the snapshot have
  // stamps up to this one, those after it larger ones.
  uint64_t snapshotStamp;
  {
    std::lock_guard lock(domain.mutex);
    if (!domain.dirty) return true;
    snapshot = domain.values;
    generation = domain.generation;
    snapshotStamp = detail::gChangeStamps.load(std::memory_order_relaxed);
  }
  if (!domain.fileLeftAsFound.empty()) {
    // Said once, when the domain was read; the changes stay in memory.
    if (error) {
      *error = Error{UserDefaults::kErrorDomain,
                     UserDefaults::kFileLeftAsFound,
                     domain.file.string() + " is left as it was found (" + domain.fileLeftAsFound +
                         "); the changes stay in memory",
                     {{"path", domain.file.string()}}};
    }
    return false;
  }
  bool written;
  if (snapshot.empty()) {
    int code = ::unlink(domain.file.c_str()) == 0 ? 0 : errno;
    written = code == 0 || code == ENOENT;
    if (!written && error) {
      *error = Error{kPOSIXErrorDomain,
                     code,
                     "Cannot remove " + domain.file.string() + ": " + std::strerror(code),
                     {{"path", domain.file.string()}}};
    }
  } else {
    fs::path directory = domain.file.parent_path();
    auto bytes =
        PropertyListSerialization::dataWithPropertyList(PlistValue(snapshot), PropertyListFormat::Binary, error);
    written = bytes && fitsTheFile(bytes->size(), domain.file, error) &&
              // Inside the app home, made for the owner alone as the home is.
              (createDirectory ? FileManager::createDirectoryAtPath(directory, error, 0700)
                               : FileManager::fileExistsAtPath(directory)) &&
              FileManager::writeAtomically(*bytes, domain.file, error);
  }
  if (written) {
    std::lock_guard lock(domain.mutex);
    if (domain.generation == generation) domain.dirty = false;
    domain.writtenStamp = std::max(domain.writtenStamp, snapshotStamp);
    domain.stored = std::move(snapshot);
  }
  return written;
}

// What a domain whose file is left as found says, once, after why: what becomes of the
// file and of this run's changes, and what the user may do.
std::string leftAsFoundNotice(const std::string& advice) {
  return "; it is left as it is: nothing is written there, and the changes to these preferences are kept in memory "
         "only, until Tallify ends. " +
         advice + ", then start Tallify again.";
}

std::shared_ptr<Domain> loadDomain(const fs::path& file) {
  auto domain = std::make_shared<Domain>(file);
  const SettingsFile read = readOwnFile(file, UserDefaults::kFileCap);
  if (read.outcome == SettingsFile::Outcome::Missing) return domain;
  if (read.outcome == SettingsFile::Outcome::Unreadable || read.outcome == SettingsFile::Outcome::NotAFile) {
    // A file of the user's that this run cannot read (its permissions, an I/O error) holds
    // what this run never saw: it is not replaced. Nor is a folder in the file's place:
    // what it holds is the user's, and no write could take its place anyway. Anything else
    // in the way (a link, a FIFO, a device; a file where the Preferences folder should be)
    // holds no preferences and stays as before.
    struct stat found {};
    const bool looked = ::lstat(file.c_str(), &found) == 0;
    const bool folder = looked && S_ISDIR(found.st_mode);
    const bool unreadable = looked && S_ISREG(found.st_mode) && read.outcome == SettingsFile::Outcome::Unreadable;
    if (folder || unreadable) {
      domain->fileLeftAsFound = read.reason;
      // With no descriptor to be had the file may well be sound: the limit is to blame.
      const char* advice = folder                   ? "Move it away"
                           : read.wantedADescriptor() ? "Raise the limit on open files"
                                                      : "Make it readable, or move it away";
      console::writeLine(console::Channel::StandardError, "UserDefaults: " + read.reason + leftAsFoundNotice(advice));
      return domain;
    }
  }
  if (read.outcome != SettingsFile::Outcome::Read && read.outcome != SettingsFile::Outcome::TooLarge) {
    console::writeLine(console::Channel::StandardError, "UserDefaults: starting empty, " + read.reason);
    return domain;
  }
  if (read.read() && read.bytes.empty()) return domain;
  Error error;
  std::optional<PlistValue> value;
  if (read.read()) value = PropertyListSerialization::propertyListWithData(read.bytes, nullptr, &error);
  if (value && value->asDictionary()) {
    domain->values = std::move(*value->asDictionary());
    domain->stored = domain->values;
    return domain;
  }
  // Keep the damaged file for inspection; the next synchronize would replace it. One
  // larger than the cap is no file this program wrote (its writes keep under it).
  const std::string damage =
      read.read() ? file.string() + " is not a dictionary property list (" +
                        (value ? std::string("wrong root kind") : error.localizedDescription) + ")"
                  : read.reason;
  fs::path aside = file;
  aside += ".corrupt";
  Error moveError;
  const bool moved = FileManager::moveItemAtPath(file, aside, &moveError);
  if (!moved && moveError.code != ENOENT) {
    // Still at its place: the next write would destroy it.
    domain->fileLeftAsFound = damage + ", and it could not be moved aside";
    console::writeLine(console::Channel::StandardError,
                       "UserDefaults: " + damage + "; could not be moved aside (" + moveError.localizedDescription +
                           ")" + leftAsFoundNotice("Move it away"));
    return domain;
  }
  console::writeLine(console::Channel::StandardError,
                     "UserDefaults: " + damage + "; " +
                         (moved ? "moved to " + aside.string()
                                : "could not be moved aside (" + moveError.localizedDescription + ")") +
                         ", starting empty");
  return domain;
}

struct Registry {
  std::mutex mutex;
  std::map<fs::path, std::shared_ptr<Domain>> domains;
};

void synchronizeAllAtExit();

// Never destroyed: objects may be used from other static destructors, and the exit
// handler needs it.
Registry& registry() {
  static Registry* instance = [] {
    auto* created = new Registry;
    std::atexit(synchronizeAllAtExit);
    return created;
  }();
  return *instance;
}

void synchronizeAllAtExit() {
  std::vector<std::shared_ptr<Domain>> domains;
  {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    for (const auto& [path, domain] : all.domains) domains.push_back(domain);
  }
  for (const auto& domain : domains) synchronizeDomain(*domain, false, nullptr);
}

std::shared_ptr<Domain> domainAt(const fs::path& file) {
  Registry& all = registry();
  std::lock_guard lock(all.mutex);
  auto& slot = all.domains[file];
  if (!slot) slot = loadDomain(file);
  return slot;
}

std::string fileNameFor(const std::string& domainName) {
  std::string name;
  for (size_t i = 0; i < domainName.size(); ++i) {
    auto c = static_cast<unsigned char>(domainName[i]);
    if (c == '/' || c == '%' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      name += escaped;
    } else {
      name += static_cast<char>(c);
    }
  }
  return name + ".plist";
}

fs::path filePathFor(const std::string& domainName) {
  return AppHome::current().pathFor(AppHome::Directory::Preferences) / fileNameFor(domainName);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// The leading integer of `text`, saturating; 0 when there is none.
int64_t leadingInteger(std::string_view text) {
  text = skipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Accumulate negatively: the negative range is one larger.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    if (value < (kMin + digit) / 10) {
      value = kMin;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

double leadingDouble(std::string_view text) {
  text = skipBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() ? value : 0.0;
}

bool leadingTruth(std::string_view text) {
  text = skipBlanks(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  if (text.empty()) return false;
  char c = text.front();
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int64_t saturatingInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults instance;
  return instance;
}

std::string UserDefaults::applicationDomainName() {
  std::lock_guard lock(gNameMutex);
  return applicationDomainNameStorage();
}

void UserDefaults::setApplicationDomainName(std::string name) {
  std::lock_guard lock(gNameMutex);
  applicationDomainNameStorage() = name.empty() ? kDefaultApplicationDomainName : std::move(name);
  gPlacesGeneration.fetch_add(1, std::memory_order_release);
}

UserDefaults& UserDefaults::operator=(const UserDefaults& other) {
  if (this == &other) return *this;
  std::lock_guard lock(found_.mutex);
  suiteName_ = other.suiteName_;
  found_.domain.reset();
  return *this;
}

std::string UserDefaults::domainName() const {
  return suiteName_.empty() ? applicationDomainName() : suiteName_;
}

fs::path UserDefaults::domainFilePath() const { return filePathFor(domainName()); }

// Every read and write asks for the domain; building its path and finding it among the
// domains costs more than the read, so the object keeps what it found while neither
// generation moved. Both are loaded before the lookup (see their writers).
std::shared_ptr<Domain> UserDefaults::domain() const {
  const uint64_t home = AppHome::generation();
  const uint64_t places = gPlacesGeneration.load(std::memory_order_acquire);
  std::lock_guard lock(found_.mutex);
  if (!found_.domain || found_.homeGeneration != home || found_.placesGeneration != places) {
    found_.domain = domainAt(domainFilePath());
    found_.homeGeneration = home;
    found_.placesGeneration = places;
  }
  return found_.domain;
}

std::optional<PlistValue> UserDefaults::objectForKey(const std::string& key) const {
  auto shared = domain();
  std::lock_guard lock(shared->mutex);
  auto found = shared->values.find(key);
  if (found == shared->values.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value) return std::nullopt;
  if (const std::string* text = value->asString()) return *text;
  if (auto integer = value->asInteger()) return std::to_string(*integer);
  if (auto integer = value->asUnsignedInteger()) return std::to_string(*integer);
  if (auto boolean = value->asBool()) return std::string(*boolean ? "1" : "0");
  if (auto real = value->asReal()) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, *real);
    return std::string(text, result.ptr);
  }
  return std::nullopt;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value) return 0;
  if (auto integer = value->asInteger()) return *integer;
  if (value->asUnsignedInteger()) return std::numeric_limits<int64_t>::max();
  if (auto real = value->asReal()) return saturatingInteger(*real);
  if (auto boolean = value->asBool()) return *boolean ? 1 : 0;
  if (const std::string* text = value->asString()) return leadingInteger(*text);
  return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value) return 0.0;
  if (auto real = value->asReal()) return *real;
  if (auto integer = value->asInteger()) return static_cast<double>(*integer);
  if (auto integer = value->asUnsignedInteger()) return static_cast<double>(*integer);
  if (auto boolean = value->asBool()) return *boolean ? 1.0 : 0.0;
  if (const std::string* text = value->asString()) return leadingDouble(*text);
  return 0.0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value) return false;
  if (auto boolean = value->asBool()) return *boolean;
  if (value->kind() == PlistValue::Kind::Integer) return value->asInteger() != int64_t{0};
  if (auto real = value->asReal()) return *real != 0.0;
  if (const std::string* text = value->asString()) return leadingTruth(*text);
  return false;
}

std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
  auto value = objectForKey(key);
  return value ? value->asDate() : std::nullopt;
}

std::optional<PlistValue::Data> UserDefaults::dataForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !value->asData()) return std::nullopt;
  return std::move(*value->asData());
}

std::optional<PlistValue::Array> UserDefaults::arrayForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !value->asArray()) return std::nullopt;
  return std::move(*value->asArray());
}

std::optional<PlistValue::Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value || !value->asDictionary()) return std::nullopt;
  return std::move(*value->asDictionary());
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
  auto shared = domain();
  std::lock_guard lock(shared->mutex);
  return shared->values;
}

bool UserDefaults::setObject(const std::optional<PlistValue>& value, const std::string& key,
                             Error* error) {
  if (!value) {
    removeObjectForKey(key);
    return true;
  }
  Error invalid;
  if (!PropertyListSerialization::propertyListIsValid(*value, &invalid) ||
      !PropertyListSerialization::propertyListIsValid(PlistValue::Dictionary{{key, PlistValue()}},
                                                      &invalid)) {
    if (error) *error = invalid;
    return false;
  }
  auto shared = domain();
  std::lock_guard lock(shared->mutex);
  PlistValue::Dictionary changed = shared->values;
  changed.insert_or_assign(key, *value);
  if (!valuesFitTheFile(changed, shared->file, error)) return false;
  shared->values = std::move(changed);
  shared->noteChanged(key);
  return true;
}

bool UserDefaults::setObjects(const PlistValue::Dictionary& values, Error* error) {
  // The whole dictionary as one property list checks every key and value at once.
  Error invalid;
  if (!PropertyListSerialization::propertyListIsValid(PlistValue(values), &invalid)) {
    if (error) *error = invalid;
    return false;
  }
  auto shared = domain();
  std::lock_guard lock(shared->mutex);
  PlistValue::Dictionary changed = shared->values;
  for (const auto& [key, value] : values) changed.insert_or_assign(key, value);
  if (!valuesFitTheFile(changed, shared->file, error)) return false;
  shared->values = std::move(changed);
  for (const auto& [key, value] : values) shared->noteChanged(key);
  shared->dirty = true;  // also for no values, as before
  return true;
}

// The typed setters answer nothing: a key that cannot be stored stores nothing (see the header).
void UserDefaults::setBool(bool value, const std::string& key) {
  (void)setObject(PlistValue(value), key);
}

void UserDefaults::setInteger(int64_t value, const std::string& key) {
  (void)setObject(PlistValue(value), key);
}

void UserDefaults::setDouble(double value, const std::string& key) {
  (void)setObject(PlistValue(value), key);
}

bool UserDefaults::setString(const std::string& value, const std::string& key) {
  return setObject(PlistValue(value), key);
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  auto shared = domain();
  std::lock_guard lock(shared->mutex);
  if (shared->values.erase(key) == 0) return;
  shared->noteChanged(key);
}

bool UserDefaults::synchronize(Error* error) { return synchronizeDomain(*domain(), true, error); }

bool UserDefaults::synchronizeOrWarn(Error* error) {
  Error failure;
  if (synchronize(&failure) || leftAsFound(failure)) return true;
  console::writeLine(console::Channel::StandardError,
                     "UserDefaults: cannot store " + domainFilePath().string() + " (" + failure.localizedDescription +
                         "); the changes stay in memory for the next write");
  if (error) *error = std::move(failure);
  return false;
}

UserDefaults::WriteFault UserDefaults::writeFaultOf(const Error& error) {
  if (leftAsFound(error)) return WriteFault::LeftAsFound;
  if (error.domain != kPOSIXErrorDomain || error.userInfo.count(kFileCapKey)) return WriteFault::Other;
  switch (error.code) {
    case ENOSPC:
    case EDQUOT: return WriteFault::NoSpace;
    case EFBIG: return WriteFault::FileSizeLimit;
    case EMFILE: return WriteFault::OpenFilesLimit;
    case EIO: return WriteFault::IOError;
    default: return WriteFault::Other;
  }
}

std::vector<std::string> UserDefaults::keysNotWritten(std::initializer_list<std::string_view> keys,
                                                     const PlistValue::Dictionary& whenAbsent) const {
  auto shared = domain();
  std::lock_guard lock(shared->mutex);
  // The value `key` reads as in `values`, a missing one as its value in `whenAbsent`;
  // nullptr for none.
  const auto readAs = [&whenAbsent](const PlistValue::Dictionary& values, std::string_view key) -> const PlistValue* {
    for (const PlistValue::Dictionary* in : {&values, &whenAbsent}) {
      if (auto found = in->find(std::string(key)); found != in->end()) return &found->second;
    }
    return nullptr;
  };
  const bool fileKnown = shared->fileLeftAsFound.empty();
  std::vector<std::string> out;
  for (std::string_view key : keys) {
    auto found = shared->keyStamps.find(key);
    const uint64_t changed = std::max(shared->emptiedStamp, found == shared->keyStamps.end() ? 0 : found->second);
    if (changed <= shared->writtenStamp) continue;
    if (fileKnown) {
      const PlistValue* now = readAs(shared->values, key);
      const PlistValue* stored = readAs(shared->stored, key);
      if (now == stored || (now && stored && *now == *stored)) continue;  // changed back, or to what a reader takes
    }
    out.emplace_back(key);
  }
  return out;
}

bool UserDefaults::leftAsFound(const Error& error) {
  return error.domain == kErrorDomain && error.code == kFileLeftAsFound;
}

bool UserDefaults::isFileLeftAsFound() const { return !domain()->fileLeftAsFound.empty(); }

void UserDefaults::removePersistentDomainForName(const std::string& name) {
  auto shared = domainAt(filePathFor(name.empty() ? applicationDomainName() : name));
  std::lock_guard lock(shared->mutex);
  shared->values.clear();
  // Dirty even when already empty, so a file left from earlier still goes.
  shared->dirty = true;
  ++shared->generation;
  shared->emptiedStamp = detail::nextChangeStamp();
  shared->keyStamps.clear();
}

uint64_t UserDefaults::changeStampForKeys(std::initializer_list<std::string_view> keys) const {
  auto shared = domain();
  std::lock_guard lock(shared->mutex);
  uint64_t stamp = std::max(shared->madeStamp, shared->emptiedStamp);
  for (std::string_view key : keys) {
    auto found = shared->keyStamps.find(key);
    if (found != shared->keyStamps.end()) stamp = std::max(stamp, found->second);
  }
  return stamp;
}

void UserDefaults::removePersistentDomain() { removePersistentDomainForName(domainName()); }

void UserDefaults::discardInMemoryDomains() {
  Registry& all = registry();
  std::lock_guard lock(all.mutex);
  all.domains.clear();
  gPlacesGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace foundation
