# Fails when a logger in analytics/ is handed a bare numeric code, or when a test checks a
# line by its bare number: a line the library logs names its entry of
# analytics/config/ZIVLogCodes.h (`logWithLevel(kZIVUploadLockHeld, ...)`), and so does every
# test that looks for it (`linesWithCode(kZIVUploadLockHeld)`, `{kZIVUploadLockHeld.code}` in a
# table of cases), so a code cannot drift between the call and its test.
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

# The tests (tests/analytics, tests/app). The codes of the table:
file(READ "${ROOT}/analytics/config/ZIVLogCodes.h" table)
string(REGEX MATCHALL "ZIVLogCode k[A-Za-z0-9_]+{[0-9]+, [0-9]+," entries "${table}")
set(known "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*{[0-9]+, ([0-9]+),$" "\\1" code "${entry}")
  list(APPEND known "${code}")
endforeach()
if(NOT known)
  message(FATAL_ERROR "No entries read from analytics/config/ZIVLogCodes.h")
endif()
# A number of five or six digits that is a code of the table, in any form (a check, a table of
# cases, a list of codes); 10000 is a common quantity (a length, a count) and is caught only in
# the forms below. Shorter codes (1000-9999) collide with times and sizes, so they are caught
# where a test checks a line: a helper given the code (`logged(7009)`, `entry(8010)`,
# `countLogged(...)`, `linesWithCode(...)`), a search of a list of codes
# (`std::count(codes.begin(), codes.end(), 5000)`), a comparison with `.code`, and `Codes{...}`.
set(number "[0-9][0-9][0-9][0-9][0-9]?[0-9]?")
set(helper "[A-Za-z_0-9]*([Ll]ogged|[Ee]ntry|[Cc]odes?|[Cc]ount|[Ll]ines)[A-Za-z_0-9]*\\(${ws}${number}${ws}[),]")
set(searched "[Cc]odes?\\.end\\(\\)${ws},${ws}${number}")
set(compared "\\.code${ws}[=!<>]=?${ws}${number}")
set(listed "Codes${ws}{[0-9, \t\r\n]*[0-9][0-9][0-9][0-9]")
file(GLOB_RECURSE tests "${ROOT}/tests/analytics/*.cpp" "${ROOT}/tests/analytics/*.h"
                        "${ROOT}/tests/app/*.cpp" "${ROOT}/tests/app/*.h")
foreach(source IN LISTS tests)
  file(READ "${source}" text)
  # Texts and comments may hold numbers that are no checks ("_el=10000", "see 23301").
  string(REGEX REPLACE "\"([^\"\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "'([^'\\\n]|\\\\.)'" "' '" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  file(RELATIVE_PATH rel "${ROOT}" "${source}")
  # Every number standing alone (not in a name, a float or 10'000): a space before each.
  string(REGEX REPLACE "([^A-Za-z0-9_.'])" "\\1 " spaced "${text}")
  string(REGEX MATCHALL " [0-9][0-9][0-9][0-9][0-9][0-9]?[^A-Za-z0-9_.']" hits "${spaced}")
  foreach(hit IN LISTS hits)
    string(REGEX REPLACE "[^0-9]" "" code "${hit}")
    list(FIND known "${code}" at)
    if(NOT at EQUAL -1 AND NOT code STREQUAL "10000")
      list(APPEND found "${rel}: ${code}")
    endif()
  endforeach()
  foreach(pattern helper searched compared listed)
    string(REGEX MATCHALL "${${pattern}}" hits "${text}")
    foreach(hit IN LISTS hits)
      string(REGEX MATCHALL "[0-9][0-9][0-9][0-9]+" numbers "${hit}")
      foreach(code IN LISTS numbers)
        list(FIND known "${code}" at)
        if(NOT at EQUAL -1)
          string(REGEX REPLACE "[\r\n\t ]+" " " hit "${hit}")
          list(APPEND found "${rel}: ${code} in ${hit}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "Bare log codes (give each an entry in analytics/config/ZIVLogCodes.h "
                      "and name the entry at the call and in its test, kZIV....code where a "
                      "number is wanted; a quantity that happens to equal a code can be "
                      "written with a digit separator, 10'000):\n  ${text}")
endif()
message(STATUS "No bare log codes in analytics/ or its tests")
