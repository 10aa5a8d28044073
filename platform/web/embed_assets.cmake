# Writes OUTPUT: a C++ file defining web::generated::pageFiles(), the page's files FILES
# (names separated by commas) of the folder ASSETS, each by name with its bytes
# (run as cmake -DASSETS=... -DFILES=a.js,b.css -DOUTPUT=... -P embed_assets.cmake).
string(REPLACE "," ";" files "${FILES}")
if(NOT files)
  message(FATAL_ERROR "no page files given (FILES)")
endif()
list(SORT files)
set(entries "")
foreach(file IN LISTS files)
  if(NOT file MATCHES "^[A-Za-z0-9_-]+\\.(html|js|css)$")
    message(FATAL_ERROR "${file}: a page file's name is letters, digits, '_' and '-' with .html, .js or .css")
  endif()
  file(READ "${ASSETS}/${file}" body)
  string(FIND "${body}" ")tfasset\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw-string delimiter")
  endif()
  string(APPEND entries "    {\"${file}\", R\"tfasset(${body})tfasset\"},\n")
endforeach()
set(content "// Generated from platform/web/assets by embed_assets.cmake. Do not edit.
#include <span>
#include <string_view>
#include <utility>

namespace web::generated {
std::span<const std::pair<std::string_view, std::string_view>> pageFiles();
std::span<const std::pair<std::string_view, std::string_view>> pageFiles() {
  static const std::pair<std::string_view, std::string_view> files[] = {
${entries}  };
  return files;
}
}  // namespace web::generated
")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
