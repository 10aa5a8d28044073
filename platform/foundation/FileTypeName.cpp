/*
 * Masks a mode with S_IFMT, which ignores permission bits, and maps each POSIX file type to the
 * article-led phrase user messages use.
 */
#include "platform/foundation/FileTypeName.h"

#include <sys/stat.h>

namespace foundation {

std::string fileTypeName(mode_t type) {
  switch (type & S_IFMT) {
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFDIR: return "a folder";
    case S_IFLNK: return "a symbolic link";
    case S_IFREG: return "a file";
    default: return "something else";
  }
}

}  // namespace foundation
