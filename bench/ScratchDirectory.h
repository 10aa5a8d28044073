// A benchmark's scratch folder under the system's temporary directory, made on first use
// and removed with everything in it when the program exits.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

// The folder "<tmp>/<prefix>XXXXXX" of this program, one per prefix for the whole run.
template <const char* Prefix>
const std::filesystem::path& scratchDirectory() {
  static struct Folder {
    std::filesystem::path path;
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / (std::string(Prefix) + "XXXXXX")).string();
      path = mkdtemp(pattern.data());
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

}  // namespace bench
