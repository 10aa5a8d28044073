# Fails when a logger in analytics/ is handed a bare numeric code: a line the library logs
# names its entry of analytics/config/ZIVLogCodes.h (`logWithLevel(kZIVUploadLockHeld, ...)`),
# so its code, level and text live in one place that its tests name too.
# Run as: cmake -DROOT=<repository> -P NoBareLogCodes.cmake
file(GLOB_RECURSE sources "${ROOT}/analytics/*.cpp" "${ROOT}/analytics/*.h")
set(ws "[ \t\r\n]*")
# logWithLevel(<level>, <code>, ...), any wrapper(<level>, <code>, ...) and any
# helper(<code>, "text"...) with a literal code.
set(direct "logWithLevel\\(${ws}[A-Za-z0-9_]+${ws},${ws}[0-9]+${ws},")
set(wrapped "[A-Za-z_][A-Za-z_0-9]*\\(${ws}[A-Za-z0-9_]+${ws},${ws}[0-9][0-9][0-9][0-9]+${ws},")
set(paired "[A-Za-z_][A-Za-z_0-9]*\\(${ws}[0-9][0-9][0-9][0-9]+${ws},${ws}\"")
set(found "")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  # Comments may quote codes.
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  foreach(pattern direct wrapped paired)
    string(REGEX MATCHALL "${${pattern}}" hits "${text}")
    foreach(hit IN LISTS hits)
      if(NOT hit MATCHES "^ziv_errorWithCode")
        string(REGEX REPLACE "[\r\n\t ]+" " " hit "${hit}")
        file(RELATIVE_PATH rel "${ROOT}" "${source}")
        list(APPEND found "${rel}: ${hit}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "Bare log codes (give each an entry in analytics/config/ZIVLogCodes.h "
                      "and name the entry at the call):\n  ${text}")
endif()
message(STATUS "No bare log codes in analytics/")
