# Helpers shared by every folder's CMakeLists.txt.
#
# tf_library(<name> DIRS <dir>... [DEPS <target>...] [FORBID_INCLUDES <folder>...])
#   A static library from every *.cpp directly inside the given folders (relative to the
#   current source dir). Headers are included from the project root:
#   #include "platform/foundation/Decimal.h".
#
# tf_test(<name> DIRS <dir>... [DEPS <target>...] [ENV <VAR=value>...] [FORBID_INCLUDES <folder>...])
#   One GoogleTest executable from every *_test.cpp directly inside the given folders,
#   registered with CTest under <name>. Tests run with the project root as their working
#   directory, so fixtures are read as tests/....
#
# FORBID_INCLUDES names folders (from the project root, e.g. screens/reports) whose headers
# the target's sources and headers must not include: configuring fails, naming the file,
# the line and the include, when one does. This keeps a lower layer from reaching up into
# a higher one. The scanned files are configure dependencies, so an include added later
# fails the next build's configure step too.

# Fails the configure step when one of `files` includes a header of one of the `forbidden`
# folders. `what` names the target in the message.
function(tf_forbid_includes what files forbidden)
  if(NOT forbidden)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(violations)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
        continue()
      endif()
      set(included "${CMAKE_MATCH_1}")
      foreach(folder IN LISTS forbidden)
        string(REGEX REPLACE "/+$" "" folder "${folder}")
        string(FIND "${included}" "${folder}/" at)
        if(at EQUAL 0)
          file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${file}")
          list(APPEND violations "  ${shown}: #include \"${included}\" (${folder}/ is above ${what})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(violations)
    list(JOIN violations "\n" text)
    message(FATAL_ERROR "${what} may not include these headers; dependencies point one way:\n${text}\n"
      "Reach the higher layer through an interface of this one that the higher layer (or app/) implements.")
  endif()
endfunction()

function(tf_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;FORBID_INCLUDES" ${ARGN})
  set(sources)
  set(scanned)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
    file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
    list(APPEND scanned ${found} ${headers})
  endforeach()
  tf_forbid_includes("${name}" "${scanned}" "${A_FORBID_INCLUDES}")
  set_property(GLOBAL APPEND PROPERTY TF_ALL_LIBRARIES ${name})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

function(tf_test name)
  if(NOT TALLIFY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DIRS;DEPS;ENV;FORBID_INCLUDES" ${ARGN})
  set(sources)
  set(scanned)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*_test.cpp")
    file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
    list(APPEND scanned ${found} ${headers})
  endforeach()
  if(NOT sources)
    return()
  endif()
  tf_forbid_includes("${name}" "${scanned}" "${A_FORBID_INCLUDES}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    ENVIRONMENT "TALLIFY_SOURCE_DIR=${PROJECT_SOURCE_DIR};TZ=UTC;${A_ENV}")
endfunction()
