#!/usr/bin/env bash
# Runs the browser end-to-end tests against the fixture program.
#   tests/e2e/run.sh PATH/TO/e2e_fixture_app   installs the node packages if missing, runs the tests
#   tests/e2e/run.sh --install-only            only installs the node packages (npm ci)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fixture=""
if [ -n "${1:-}" ] && [ "$1" != "--install-only" ]; then
  fixture="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
fi
export E2E_OUTPUT="${E2E_OUTPUT:-$PWD/e2e-output}"
mkdir -p "$E2E_OUTPUT"
cd "$here"
if [ ! -f node_modules/playwright-core/package.json ] || [ ! -f node_modules/@axe-core/playwright/package.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if [ "${1:-}" = "--install-only" ]; then
  exit 0
fi
if [ -z "$fixture" ]; then
  echo "usage: run.sh PATH/TO/e2e_fixture_app | --install-only" >&2
  exit 2
fi
FIXTURE_APP="$fixture" exec node --test --test-concurrency=1 ui.test.mjs
