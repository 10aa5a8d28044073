#pragma once

#include <sys/types.h>

#include <string>

namespace foundation {

// What a file system entry is, as the messages about it name it: "a FIFO", "a socket",
// "a character device", "a block device", "a folder", "a symbolic link", "a file" for the
// S_IFMT bits `type` of its mode, "something else" for any other.
std::string fileTypeName(mode_t type);

}  // namespace foundation
