#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace foundation {

// The most a settings file may hold.
inline constexpr uint64_t kSettingsFileCap = 1024 * 1024;

// What reading a file the program only reads, or one of its own (readOwnFile), gave.
struct SettingsFile {
  enum class Outcome {
    Read,        // `bytes` holds the whole file
    Missing,     // nothing at the path (a link leading nowhere too)
    NotAFile,    // a folder, a FIFO, a socket or a device
    TooLarge,    // a regular file holding more than the cap
    Unreadable,  // anything else: no permission, a read error
  };
  Outcome outcome = Outcome::Missing;
  std::vector<uint8_t> bytes;  // Read: the file's content
  mode_t mode = 0;             // Read: the file's mode, as the open file has it
  uint64_t length = 0;         // Read: bytes.size(); TooLarge: the length found, more than the cap
  // All but Read: what is wrong, beginning with the path, for the caller to put after its
  // own words: "<path> does not exist", "<path> is a FIFO, not a file" (a folder, a
  // socket, a character device, a block device), "<path> is larger than 1 MiB",
  // "<path> cannot be read: <the system's error>"; for want of a descriptor the error names
  // the limit ("...: too many open files; the limit on open files (ulimit -n) is 24") and
  // the shortage is noted (foundation::noteDescriptorShortage): the file may be sound.
  std::string reason;
  int error = 0;  // Unreadable: the system's error

  bool read() const { return outcome == Outcome::Read; }
  // Unreadable for want of a descriptor (EMFILE, ENFILE), not for anything of the file's.
  bool wantedADescriptor() const;
};

// Reads the file at `path`, links followed, for the files the program only reads and the
// user may have put anywhere (settings, a CA file, a receipt): however the path leads to
// something else, the call returns at once and holds at most `cap` bytes (plus one).
// The file is opened without blocking (a FIFO without a writer, a device) and without
// becoming the controlling terminal; it is checked to be a regular file on the open file
// itself, so nothing swapped in after a check is read; it is read until its end or until it
// holds more than `cap` bytes, whatever its length says, so neither a file that grows nor
// one that claims a huge length makes it reserve or read beyond the cap. Thread-safe.
// For the tests only: the first read (of either call) of the file that
// TALLIFY_TEST_NO_DESCRIPTOR_TO_READ names fails as if no descriptor were free (EMFILE),
// Unreadable and noted as a shortage, the file left unopened.
SettingsFile readSettingsFile(const std::filesystem::path& path, uint64_t cap = kSettingsFileCap);

// Reads a file the program keeps for itself in its home (its preferences, its installation
// ID, a document it made) as readSettingsFile reads, except that a link in its place is not
// followed, wherever it leads: it is NotAFile ("<path> is a symbolic link, not a file").
// The program never puts a link there, so one is not the program's file.
SettingsFile readOwnFile(const std::filesystem::path& path, uint64_t cap);

}  // namespace foundation
