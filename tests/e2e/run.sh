#!/usr/bin/env bash
# Runs browser suites of tests/e2e.
#   tests/e2e/run.sh --install-only        only installs the node packages (npm ci) when missing
#   tests/e2e/run.sh SUITE.test.mjs...     installs them when missing, then runs the suites
# The suites find the programs they drive in the environment: FIXTURE_APP (ui.test.mjs:
# the renderer's fixture program), TALLIFY_APP, SEED_STORE and STORE_CHECK (the others: the
# program, the store seeder and the store's check). CTest sets them, one test per suite
# (tests/CMakeLists.txt); by hand:
#   TALLIFY_APP=build/test/app/tallify SEED_STORE=build/test/tests/e2e_seed_store \
#     STORE_CHECK=build/test/tests/e2e_store_check tests/e2e/run.sh trips.test.mjs
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -eq 0 ]; then
  echo "usage: run.sh --install-only | SUITE.test.mjs..." >&2
  exit 2
fi
# The programs as absolute paths: the suites run from this folder.
for name in FIXTURE_APP TALLIFY_APP SEED_STORE STORE_CHECK MEASUREMENT_DUMP; do
  path="${!name:-}"
  if [ -n "$path" ] && [ "${path#/}" = "$path" ]; then
    export "$name=$PWD/$path"
  fi
done
export E2E_OUTPUT="${E2E_OUTPUT:-$PWD/e2e-output}"
cd "$here"
if [ ! -f node_modules/playwright-core/package.json ] || [ ! -f node_modules/@axe-core/playwright/package.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if [ "$1" = "--install-only" ]; then
  exit 0
fi
mkdir -p "$E2E_OUTPUT"
exec node --test --test-concurrency=1 "$@"
