#pragma once

// What a benchmark that writes to disk says about the disk it wrote to.

#include <sys/vfs.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace benchsupport {

// The kind of file system `path` lies on ("ext2/3/4", "tmpfs", ..., else its magic number).
inline std::string fileSystemType(const std::filesystem::path& path) {
  struct statfs facts {};
  if (statfs(path.c_str(), &facts) != 0) return "unknown";
  switch (static_cast<unsigned long>(facts.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlayfs";
    case 0x2FC12FC1: return "zfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(facts.f_type));
      return hex;
    }
  }
}

}  // namespace benchsupport
