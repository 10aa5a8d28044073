# Whether clang can build libFuzzer targets here. A macro, so that TF_CLANG, TF_CLANGXX and
# Python3_EXECUTABLE (the fuzz runs' driver) are seen by the caller; the answer is the
# cached TF_LIBFUZZER_WORKS, probed once per build tree.
macro(tf_probe_libfuzzer)
  find_program(TF_CLANG NAMES clang clang-14)
  find_program(TF_CLANGXX NAMES clang++ clang++-14)
  find_package(Python3 COMPONENTS Interpreter)
  if(TF_CLANG AND TF_CLANGXX AND Python3_Interpreter_FOUND AND NOT DEFINED TF_LIBFUZZER_WORKS)
    set(tf_probe_source "${PROJECT_BINARY_DIR}/libfuzzer_probe.cpp")
    file(WRITE "${tf_probe_source}" "#include <cstddef>\n#include <cstdint>\n"
         "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(
      COMMAND "${TF_CLANGXX}" -fsanitize=fuzzer,address,undefined "${tf_probe_source}" -o "${tf_probe_source}.out"
      RESULT_VARIABLE tf_probe_result OUTPUT_QUIET ERROR_QUIET)
    if(tf_probe_result EQUAL 0)
      set(TF_LIBFUZZER_WORKS ON CACHE INTERNAL "clang links libFuzzer targets")
    else()
      set(TF_LIBFUZZER_WORKS OFF CACHE INTERNAL "clang links libFuzzer targets")
    endif()
  endif()
endmacro()
