# Helpers shared by every folder's CMakeLists.txt.
#
# tf_library(<name> DIRS <dir>... [DEPS <target>...])
#   A static library from every *.cpp directly inside the given folders (relative to the
#   current source dir). Headers are included from the project root:
#   #include "platform/foundation/Decimal.h".
#
# tf_test(<name> DIRS <dir>... [DEPS <target>...] [ENV <VAR=value>...])
#   One GoogleTest executable from every *_test.cpp directly inside the given folders,
#   registered with CTest under <name>. Tests run with the project root as their working
#   directory, so fixtures are read as tests/....

function(tf_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
    list(APPEND sources ${found})
  endforeach()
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
  cmake_parse_arguments(A "" "" "DIRS;DEPS;ENV" ${ARGN})
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*_test.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    ENVIRONMENT "TALLIFY_SOURCE_DIR=${PROJECT_SOURCE_DIR};TZ=UTC;${A_ENV}")
endfunction()
