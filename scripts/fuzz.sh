#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer, UBSan) in
# build/fuzz and runs each for SECONDS (default 60), starting from its committed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (targets by name, e.g. table_file; default all)
#   JOBS=N       build jobs (default every processor)
#   PARALLEL=N   targets that run at once (default 2)
# A crash, leak, sanitizer report, input slower than 10 s, or allocation above the limits is
# a finding: its input is kept in build/fuzz/findings/<target>/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${JOBS:-$(nproc)}
parallel=${PARALLEL:-2}
bash scripts/setup.sh
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCONDUIT_FUZZ=ON >/dev/null
cmake --build "$dir" --target fuzzers -j"$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
  local name=$1
  local work="$dir/corpus/$name" findings="$dir/findings/$name" log="$dir/logs/$name.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local seeds=(fuzz/corpus/"$name")
  [ -d fuzz/regressions/"$name" ] && seeds+=(fuzz/regressions/"$name")
  # The working corpus grows between runs; the committed seeds are read, never written.
  if "$dir/fuzz_$name" "$work" "${seeds[@]}" \
      -max_total_time="$seconds" -timeout=10 -max_len=70000 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
    echo "fuzz $name: no finding in ${seconds}s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs)"
  else
    echo "fuzz $name: FINDING (see $log and $findings/)"
    tail -n 40 "$log"
    return 1
  fi
}

failed=0
running=0
pids=()
names=()
for name in "${targets[@]}"; do
  [ -x "$dir/fuzz_$name" ] || { echo "no fuzz target $name"; failed=1; continue; }
  run "$name" &
  pids+=($!)
  names+=("$name")
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    running=$((running - 1))
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
