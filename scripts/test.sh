#!/usr/bin/env bash
# Checks the layer rules and the format, builds and runs every test in each preset (GCC
# release, clang release, ASan), prints which kernel paths ran, then a short run of every
# fuzz target and of every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check-includes.py
bash scripts/check-format.sh
for preset in release clang asan; do
  bash scripts/build.sh "$preset"
  ctest --preset "$preset"
  build/"$preset"/tests/engine_kernels_korvproc16_test --gtest_filter='KernelPaths.*' \
    | grep '^kernel path' | sed "s/^/$preset: /"
done
bash scripts/fuzz.sh 15
bash scripts/bench.sh --short
