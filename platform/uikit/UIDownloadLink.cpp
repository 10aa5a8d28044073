#include "platform/uikit/UIDownloadLink.h"

#include <fstream>
#include <iterator>

namespace uikit {

std::optional<std::string> UIDownloadLink::servedContent() const {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace uikit
