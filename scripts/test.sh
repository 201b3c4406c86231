#!/usr/bin/env bash
# Builds and runs every test in both presets, a short run of every fuzz target, then a short
# run of every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in release asan; do
  bash scripts/build.sh "$preset"
  ctest --preset "$preset"
done
bash scripts/fuzz.sh 15
bash scripts/bench.sh --short
