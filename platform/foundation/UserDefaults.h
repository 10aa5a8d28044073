#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Date.h"
#include "platform/base/Error.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace detail {
struct UserDefaultsDomain;
}

// A persistent key/value store of property-list values, the platform's NSUserDefaults.
//
// Domains: each object serves one domain, a property-list file
// Library/Preferences/<name>.plist in the current app home (AppHome::current()). The object
// keeps the domain it found and looks again whenever the current home, the application's
// domain name or the set of in-memory domains changed, so a test that switches homes gets
// a fresh store at its next call. The standard
// object serves the application's domain (applicationDomainName(), "com.tallify.app" by
// default); a suite object serves the suite's name. Characters that cannot appear in a
// file name ("/", "%", control characters, a leading ".") are %-escaped in the file name.
//
// Sharing: every object over the same file shares one in-memory domain, so a write
// through one is seen at once through all others in the process. All calls are
// thread-safe.
//
// Persistence: the domain is read from disk at its first use. A missing file is an empty
// domain; so is a link in the file's place, which is not followed, or anything else that
// is neither a regular file nor a folder (said on standard error), and the next write
// replaces it. So is a corrupt one (not a property list, not a dictionary, or larger than
// kFileCap), and the bad file is renamed to "<name>.plist.corrupt" (replacing an older one)
// so the next write does not destroy it. A regular file that cannot be read (its
// permissions, an I/O error), a folder in the file's place, or a corrupt file that cannot
// be renamed, holds what this process never saw: the domain starts empty and what was
// found is left exactly as it was, neither written, removed nor marked by this process
// while the domain lives (synchronize() fails with kFileLeftAsFound, the exit's write
// skips it; isFileLeftAsFound()), so its changes stay in memory; standard error says so
// once, with what to do. A folder made in the file's place later is no such file: each
// write fails on it. The file is read without waiting (a FIFO there) and never beyond the
// cap.
// Changes reach the disk at synchronize() (an atomic binary write) and, for whatever is
// still unsynchronized, at normal process exit (std::exit or returning from main; not at a
// crash or _exit). There is no timed background write. An empty domain is stored as no
// file.
class UserDefaults {
 public:
  // The most a domain's file may hold: its reader takes no more, and a change that would
  // make the file larger is refused, so the program never sets its own file aside.
  static constexpr uint64_t kFileCap = uint64_t{4} << 20;

  // The error of a synchronize() that wrote nothing because the domain's file is left as
  // it was found (see Persistence): said once already, when the domain was read.
  static constexpr const char* kErrorDomain = "UserDefaultsErrorDomain";
  static constexpr int64_t kFileLeftAsFound = 1;
  static bool leftAsFound(const Error& error);
  // Whether this object's domain's file is left as it was found (see Persistence), whether
  // or not there is anything to write: what stands there is no one's to write over,
  // remove or mark (a backup exclusion) in this process.
  bool isFileLeftAsFound() const;

  // The shared object of the application's domain.
  static UserDefaults& standard();

  // The application's domain.
  UserDefaults() = default;
  // The domain of `suiteName`; an empty name is the application's domain.
  explicit UserDefaults(std::string suiteName) : suiteName_(std::move(suiteName)) {}
  // A copy serves the same domain; it finds the domain again at its first use.
  UserDefaults(const UserDefaults& other) : suiteName_(other.suiteName_) {}
  UserDefaults& operator=(const UserDefaults& other);

  const std::string& suiteName() const { return suiteName_; }

  // The name of the application's domain (its bundle identifier). Setting it affects
  // the standard object and unnamed objects from then on; an empty name restores the
  // default.
  static std::string applicationDomainName();
  static void setApplicationDomainName(std::string name);

  // The file this object's domain lives in, under the current app home.
  std::filesystem::path domainFilePath() const;

  // --- Reading. Each answers nothing (or 0, 0.0, false) when the key is absent or the
  // value cannot be read as the asked type.
  std::optional<PlistValue> objectForKey(const std::string& key) const;
  // A string, or a number's decimal text ("12", "1.5"; a Boolean reads "1" or "0").
  std::optional<std::string> stringForKey(const std::string& key) const;
  // A number truncated towards zero (saturating), a Boolean as 1 or 0, or a string's
  // leading integer ("12", " -7 apples" -> -7; out of range saturates).
  int64_t integerForKey(const std::string& key) const;
  // A number, a Boolean as 1 or 0, or a string's leading decimal number ("1.5e3").
  double doubleForKey(const std::string& key) const;
  // A Boolean, a non-zero number, or a string starting (after blanks, a sign and zeros)
  // with "Y", "y", "T", "t" or a digit 1-9 ("YES", "true", "1").
  bool boolForKey(const std::string& key) const;
  std::optional<Date> dateForKey(const std::string& key) const;
  std::optional<PlistValue::Data> dataForKey(const std::string& key) const;
  std::optional<PlistValue::Array> arrayForKey(const std::string& key) const;
  std::optional<PlistValue::Dictionary> dictionaryForKey(const std::string& key) const;
  // Every key and value of the domain.
  PlistValue::Dictionary dictionaryRepresentation() const;

  // A number that differs from every earlier answer once a value of one of `keys` may
  // have changed in this object's domain: one of them written or removed, the domain
  // emptied, or another domain serving this object (a new home, the in-memory domains
  // forgotten). Writes of other keys leave it as it is. A caller that keeps what it read
  // takes the stamp before reading and reads again when the stamp moved.
  uint64_t changeStampForKeys(std::initializer_list<std::string_view> keys) const;

  // --- Writing; visible at once to every object over the domain, on disk at synchronize.
  // Stores `value`, or removes the key when `value` is nothing. Answers false and changes
  // nothing when the value or the key cannot be written to a property list
  // (PropertyListSerialization::propertyListIsValid; `error` says why), or when the
  // domain's file would then be larger than kFileCap (`error`: EFBIG). The typed setters
  // below store nothing for such a key either.
  [[nodiscard]] bool setObject(const std::optional<PlistValue>& value, const std::string& key,
                               Error* error = nullptr);
  // Stores every value of `values` by its key in one change: a reader or a write to disk
  // on another thread sees all of them or none. Answers false and changes nothing when one
  // of them cannot be written (as setObject).
  [[nodiscard]] bool setObjects(const PlistValue::Dictionary& values, Error* error = nullptr);
  void setBool(bool value, const std::string& key);
  void setInteger(int64_t value, const std::string& key);
  void setDouble(double value, const std::string& key);
  // False (nothing stored) for text that is not UTF-8 or holds NUL.
  [[nodiscard]] bool setString(const std::string& value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Writes the domain to its file if anything changed since the last write: atomically,
  // as a binary property list, creating Library/Preferences when missing (an empty domain
  // removes the file). True on success or when there was nothing to write; false, with
  // `error`, when the write failed, or was not made because the file is left as it was
  // found (kFileLeftAsFound): the changes then stay in memory for the next try. A write
  // the system refused has kPOSIXErrorDomain and its errno as code (writeFaultOf).
  [[nodiscard]] bool synchronize(Error* error = nullptr);
  // synchronize() for callers whose changes may as well wait for the next write: a
  // failure is written to standard error ("UserDefaults: cannot store ...") and the
  // changes stay in memory. False, with `error`, for such a failure; true also when the
  // file is left as found, which is not said again (nothing this process does writes it).
  [[nodiscard]] bool synchronizeOrWarn(Error* error = nullptr);

  // Why a write of a domain failed, for telling the user what to do.
  enum class WriteFault {
    Other,           // anything else (no permission, a file in the folder's place, ...)
    NoSpace,         // the disk or the user's quota is full (ENOSPC, EDQUOT)
    FileSizeLimit,   // the file would pass the process's file-size limit, ulimit -f (EFBIG)
    OpenFilesLimit,  // the process has as many files open as it may, ulimit -n (EMFILE)
    IOError,         // the disk failed (EIO)
    LeftAsFound,     // not written: the file is left as it was found (kFileLeftAsFound)
  };
  static WriteFault writeFaultOf(const Error& error);

  // Of `keys`, those changed in this object's domain since its file was read or last
  // written (a write, a removal, the domain emptied) whose value now differs from the one
  // the file holds: what a write that fails from now on would lose, in the order given.
  // A key missing from memory or from the file reads as its value in `whenAbsent`, when it
  // has one there: the value a reader of the missing key stores at its first read, which
  // the next start's reader would store again. So nothing for keys only read, changed back,
  // or holding, unwritten, the value their reader takes for a missing key. A domain whose
  // file is left as found lists every key changed in this process.
  std::vector<std::string> keysNotWritten(std::initializer_list<std::string_view> keys,
                                          const PlistValue::Dictionary& whenAbsent = {}) const;

  // Empties the domain named `name` (a suite name, or the application's domain name;
  // empty means the latter) in memory; the file goes at its next synchronize (unless it
  // is left as found, see Persistence).
  void removePersistentDomainForName(const std::string& name);
  // Empties this object's domain.
  void removePersistentDomain();

  // Forgets every in-memory domain without writing it; the next use reads the files
  // again. For tests (a reload from disk, or a temporary home that is about to vanish).
  static void discardInMemoryDomains();

 private:
  std::string domainName() const;
  std::shared_ptr<detail::UserDefaultsDomain> domain() const;

  // The domain found last and what it was found under (see domain()).
  struct FoundDomain {
    std::mutex mutex;
    uint64_t homeGeneration = 0;
    uint64_t placesGeneration = 0;
    std::shared_ptr<detail::UserDefaultsDomain> domain;
  };

  std::string suiteName_;
  mutable FoundDomain found_;
};

}  // namespace foundation
