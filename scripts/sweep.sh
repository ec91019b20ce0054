#!/usr/bin/env bash
# The reliability sweep by hand: builds the sweep program and runs it with the given options
# (by default every call of the reference HotSync, failed and ended, in both modes).
#   scripts/sweep.sh [--mode fail|kill|both] [--every N] [--from K] [--to K] [--logs] ...
#   SANITIZE=1  in the sanitizer build (build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/release
flags=()
if [ "${SANITIZE:-0}" = 1 ]; then dir=build/asan; flags+=(-DCONDUIT_SANITIZE=ON); fi
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j"${JOBS:-4}" --target sweep
exec "$dir/sweep" "$@"
