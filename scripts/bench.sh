#!/usr/bin/env bash
# Sets up what is missing, builds the conduit and the benchmark in release (build/bench) and
# runs it: whole HotSyncs at 1,000, 10,000 and 50,000 contacts against the platform floor.
# Options are passed to the benchmark (for example --sizes 1000,10000 or --runs 5).
#   JOBS=N  build with N jobs (default: every processor)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"${JOBS:-$(nproc)}" --target bench
exec "$dir/bench" "$@"
