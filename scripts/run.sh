#!/usr/bin/env bash
# Installs what is missing, builds the release preset and keys a frame with korvanta-host:
# the built-in green-screen frame, or the image given first. Writes the matte and the keyed
# composite (the "Comp" view, transparent where the backing was) into out/.
#
#   bash scripts/run.sh                                  # the built-in frame
#   bash scripts/run.sh shot.png --backing 30,200,60     # your frame and its screen colour
#
# Every argument after the image goes to korvanta-host as it is (see its --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
input=()
name=built-in
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  case "$1" in
    /*) input=("$1") ;;
    *) input=("$PWD/$1") ;;
  esac
  name="$(basename "${1%.*}")"
  shift
fi
cd "$root"
bash scripts/build.sh release
program="$root/build/release/host/korvanta-host"

mkdir -p out
matte="out/${name}_matte.png"
comp="out/${name}_comp.png"
"$program" "${input[@]}" --matte "$matte" -o "$comp" "$@"
echo "matte:     $root/$matte"
echo "composite: $root/$comp"
