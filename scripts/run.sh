#!/usr/bin/env bash
# The run command: installs what a fresh Debian 12 machine lacks (scripts/deps.sh), builds
# the program in Release (no sanitizers) in build/run, and starts it with the arguments
# given here (tallify --help lists them). It prints the address to open; Ctrl-C (SIGINT)
# or SIGTERM ends it after saving.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build/run -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DTALLIFY_BUILD_TESTS=OFF \
  -DTALLIFY_BUILD_BENCH=OFF >/dev/null
cmake --build build/run --target tallify -j"$(nproc)"

exec build/run/app/tallify "$@"
