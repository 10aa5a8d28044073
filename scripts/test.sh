#!/usr/bin/env bash
# The test command: installs what a fresh Debian 12 machine lacks, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# The compiler cache sees paths relative to this checkout and not the folder it is built
# in, so a clone in another folder (another CI workspace) hits the same cache entries.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

# -g1: line tables and function names, all the sanitizers' reports need for their stack
# traces (file:line, inlined frames included); without the variables' descriptions the
# compiler and linker write a fraction of the debug information.
# The benchmarks are built (not run: they are no tests), so that a change of an interface
# they call cannot leave one that no longer compiles or links; their own files without the
# sanitizers and unoptimized, which is all that check needs (bench/CMakeLists.txt).
jobs="$(nproc)"
# Two browser suites at once from four cores up; on fewer, one at a time (tests/CMakeLists.txt).
lanes=1
if [ "$jobs" -ge 4 ]; then lanes=2; fi
cmake -S . -B build/test -G Ninja \
  -DTF_BROWSER_LANES="$lanes" \
  -DCMAKE_BUILD_TYPE=Debug \
  -DTALLIFY_SANITIZE=ON \
  -DTALLIFY_WERROR=ON \
  -DTALLIFY_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1"
cmake --build build/test -j"$jobs"

# The browser tests' node packages (npm ci, only when missing).
tests/e2e/run.sh --install-only

source scripts/sanitizer_env.sh
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 900
