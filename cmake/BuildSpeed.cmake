# What makes a cold build cheaper without changing what is built.
#
# - The fastest linker Debian ships that the compiler accepts (mold, else lld; the default
#   linker otherwise). The build links some thirty test programs and benchmarks, each
#   with the sanitizers' runtime and several static libraries.
# - Shared libraries are linked only where a program uses them (--as-needed), so a test
#   that never calls ICU or libcurl does not load them.
# - Precompiled headers (TALLIFY_PCH) for the heaviest headers: GoogleTest for every test program
#   (tf_test does it), the JSON library and the UI kit for the layers made of screens and
#   the renderer (tf_pch_ui). One precompiled header serves all the targets of a
#   kind, built once. The compiler cache keeps working over them when it is told to trust
#   the precompiled header's definitions and time macros (the launcher below says so).

include(CheckLinkerFlag)
if(NOT DEFINED TF_FAST_LINKER)
  set(TF_FAST_LINKER "")
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" TF_LINKER_${linker}_WORKS)
    if(TF_LINKER_${linker}_WORKS)
      set(TF_FAST_LINKER ${linker})
      break()
    endif()
  endforeach()
  set(TF_FAST_LINKER "${TF_FAST_LINKER}" CACHE STRING "The linker the build uses (empty: the compiler's default)")
endif()
if(TF_FAST_LINKER)
  add_link_options(-fuse-ld=${TF_FAST_LINKER})
  message(STATUS "Linking with ${TF_FAST_LINKER}")
endif()
add_link_options(LINKER:--as-needed)

# ccache hashes a precompiled header's use only when these differences may be ignored:
# the header's macro definitions (part of the header's own hash) and __TIME__/__DATE__
# (no source uses them), and the header's file times (it was just built).
if(CCACHE_PROGRAM)
  set(tf_ccache_launcher ${CMAKE_COMMAND} -E env
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${tf_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tf_ccache_launcher})
endif()

# Off by default until a whole cold build over them has been seen through: a precompiled
# header that a target cannot use (its definitions differ) fails that target under -Werror
# (CMake adds -Winvalid-pch).
option(TALLIFY_PCH "Compile over precompiled headers" OFF)
if(TALLIFY_PCH)
  # Some libraries' flags bring -pthread (pango's), which defines _REENTRANT, and a
  # precompiled header made without it is refused: every file is compiled with it.
  add_compile_options(-pthread)
endif()

# An object library that only holds a precompiled header for others to reuse.
function(tf_pch_holder name)
  cmake_parse_arguments(A "" "" "HEADERS;DEPS" ${ARGN})
  if(NOT TALLIFY_PCH)
    return()
  endif()
  set(anchor "${PROJECT_BINARY_DIR}/pch/${name}.cpp")
  file(CONFIGURE OUTPUT "${anchor}" CONTENT "// Holds the precompiled header ${name}.\n")
  add_library(${name} OBJECT "${anchor}")
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_precompile_headers(${name} PRIVATE ${A_HEADERS})
endfunction()

# tf_use_pch(<holder> <target>...): the targets compile over the holder's precompiled
# header (their compile options must be the holder's).
function(tf_use_pch holder)
  if(NOT TALLIFY_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${holder})
  endforeach()
endfunction()

# tf_pch_test: GoogleTest and the standard headers every test uses; tf_test compiles
# each test program over it.
# tf_pch_ui_test: the same with the UI kit, its test support and the JSON library, for the
# test programs of the UI layers (TF_UI_TESTS), whose every file includes them: the UI
# kit's headers and the JSON library cost each such file as much as GoogleTest does.
set(TF_UI_TESTS uikit_test material_test ratingprompt_test web_test screens_trips_test
  screens_expenses_test screens_reports_test app_test)
if(TALLIFY_BUILD_TESTS)
  set(tf_test_headers <gtest/gtest.h> <filesystem> <functional> <map> <memory> <string> <vector>)
  tf_pch_holder(tf_pch_test HEADERS ${tf_test_headers} DEPS GTest::gtest)
  find_package(nlohmann_json REQUIRED)
  tf_pch_holder(tf_pch_ui_test HEADERS ${tf_test_headers} <nlohmann/json.hpp>
      "${PROJECT_SOURCE_DIR}/platform/uikit/UIKit.h" "${PROJECT_SOURCE_DIR}/tests/support/UIKitTestSupport.h"
    DEPS GTest::gtest nlohmann_json::nlohmann_json)
  if(TARGET tf_pch_ui_test)
    target_include_directories(tf_pch_ui_test PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  endif()
endif()

# tf_ui_pch_holder() makes tf_pch_ui, the precompiled header of the UI kit, the Material
# kit and the JSON library, once the Material kit's library is defined. The screens', the
# renderer's and the application's libraries compile over it (tf_use_pch(tf_pch_ui ...)).
function(tf_ui_pch_holder)
  tf_pch_holder(tf_pch_ui
    HEADERS <nlohmann/json.hpp> "${PROJECT_SOURCE_DIR}/platform/uikit/UIKit.h"
      "${PROJECT_SOURCE_DIR}/platform/material/Color.h" "${PROJECT_SOURCE_DIR}/platform/material/Layout.h"
      "${PROJECT_SOURCE_DIR}/platform/foundation/StringTable.h"
    DEPS tf_material nlohmann_json::nlohmann_json)
endfunction()

# Unity builds of the test programs: tf_test compiles a program's test files in batches,
# each batch one translation unit, so GoogleTest and the headers the files share are
# parsed and instantiated once per batch and not once per file. The files of a program
# therefore share one scope per batch: names of their own (helpers in anonymous
# namespaces, fixtures) must differ between the files of a program. Off gives one unit
# per file (quicker to rebuild after editing one test).
# Sixteen files a batch: without optimization most of a batch's time goes to emitting, once
# per unit, the code of the inline and template functions its files use (GoogleTest's, the
# standard library's, the UI kit's), so halving the units takes about a quarter off the
# build's compiler time, and the largest programs still make two or more units each for a
# machine with many cores.
option(TALLIFY_UNITY_TESTS "Compile each test program's files in batches" ON)
set(TF_UNITY_BATCH 16 CACHE STRING "Test files per unity batch")
function(tf_unity_build target)
  if(TALLIFY_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TF_UNITY_BATCH})
  endif()
endfunction()

# Unity builds of the libraries, as for the test programs: a library's files are compiled
# in batches, so the headers they share are parsed once per batch. The files of a library
# therefore share one scope per batch: names of their own (anonymous namespaces, static
# functions) must differ between the files of a library. Off gives one unit per file.
# GCC takes a batched file for a header and would warn that a class of the library holds a
# type of the file's own anonymous namespace (-Wsubobject-linkage), which in a file of its
# own is what that namespace is for.
option(TALLIFY_UNITY_LIBRARIES "Compile each library's files in batches" ON)
set(TF_UNITY_LIBRARY_BATCH 16 CACHE STRING "Library files per unity batch")
function(tf_unity_library target)
  if(TALLIFY_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TF_UNITY_LIBRARY_BATCH})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# A test program's own files are mostly GoogleTest's macros and fixtures: in a Debug build
# they are compiled without optimization, which takes the compiler about a quarter less
# time, while the libraries under test keep the build's level (and the sanitizers).
option(TALLIFY_TESTS_UNOPTIMIZED "Compile the test programs' own files at -O0 in Debug builds" ON)
function(tf_test_optimization target)
  if(TALLIFY_TESTS_UNOPTIMIZED)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
endfunction()
