#!/usr/bin/env bash
# Runs the page benchmark (see page_bench.mjs) and, given bench_ui, the server's figures.
#   bench/page/run.sh PATH/TO/tallify PATH/TO/e2e_seed_store [PATH/TO/bench_ui] [page_bench options]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: run.sh PATH/TO/tallify PATH/TO/e2e_seed_store [PATH/TO/bench_ui] [options]" >&2
  exit 2
fi
app="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
seed="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
shift 2
bench_ui=""
if [ -n "${1:-}" ] && [ "${1#--}" = "$1" ]; then
  bench_ui="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  shift
fi
"$here/../../tests/e2e/run.sh" --install-only
if [ -n "$bench_ui" ]; then
  echo "Server: event -> new tree (goal under 16 ms, under 64 KiB per update)"
  "$bench_ui" --benchmark_filter='TripList' --benchmark_min_time=0.5
  echo
fi
TALLIFY_APP="$app" SEED_STORE="$seed" TZ=UTC node "$here/page_bench.mjs" "$@"
