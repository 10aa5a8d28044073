#!/usr/bin/env bash
# Runs the browser end-to-end tests against the real application.
#   tests/e2e/run_app.sh PATH/TO/tallify PATH/TO/e2e_seed_store
# Installs the node packages when missing (run.sh --install-only), then runs app.test.mjs,
# trips.test.mjs (the trip editor's flows over a fresh home) and members.test.mjs (members,
# groups, settings and about over a seeded home) and the expense and report suites over
# seeded trips, each preparing its app homes, starting and stopping `tallify` and chromium itself.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -ne 2 ]; then
  echo "usage: run_app.sh PATH/TO/tallify PATH/TO/e2e_seed_store" >&2
  exit 2
fi
app="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
seed="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
"$here/run.sh" --install-only
export E2E_OUTPUT="${E2E_OUTPUT:-$PWD/e2e-output}"
mkdir -p "$E2E_OUTPUT"
cd "$here"
suites=(
  app.test.mjs
  trips.test.mjs
  members.test.mjs
  expenses.test.mjs
  expenses_place.test.mjs
  expenses_photo.test.mjs
  expenses_controls.test.mjs
  reports.test.mjs
)
TALLIFY_APP="$app" SEED_STORE="$seed" exec node --test --test-concurrency=1 "${suites[@]}"
