#!/usr/bin/env bash
# Sets up what is missing, configures, builds and runs every test.
#   WERROR=1    build with -Werror
#   SANITIZE=1  build with AddressSanitizer and UBSan (in build/asan)
#   JOBS=N      build and test with N jobs (default: every processor)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build/release
jobs=${JOBS:-$(nproc)}
flags=()
if [ "${WERROR:-0}" = 1 ]; then flags+=(-DCONDUIT_WERROR=ON); fi
if [ "${SANITIZE:-0}" = 1 ]; then dir=build/asan; flags+=(-DCONDUIT_SANITIZE=ON); fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$jobs"
# The whole reliability sweep (label "sweep") runs apart: ctest -L sweep (CI does, in the
# sanitizer build).
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 -LE sweep
