#!/usr/bin/env bash
# Runs every benchmark of the release build. --short: a quick pass, as CI runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
args=()
if [ "${1:-}" = "--short" ]; then args+=(--benchmark_min_time=0.01); shift; fi
[ -d build/release/bench ] || bash scripts/build.sh release
for b in build/release/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "${args[@]}" "$@"
done
