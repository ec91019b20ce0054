#!/usr/bin/env bash
# Sets up what is missing, builds the conduit and the hotsync harness, runs one HotSync on a
# copy of the demo world (demo/ stays as it is) and shows both sides after it. Options are
# passed to "hotsync sync" (for example --type slow).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build/release
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j"$(nproc)" --target hotsync
world=$(mktemp -d "${TMPDIR:-/tmp}/hotsync-demo.XXXXXX")
cp -R demo/. "$world"
echo "== hotsync sync $world $*"
status=0
"$dir/hotsync" sync "$world" "$@" || status=$?
echo
echo "== hotsync show $world handheld"
"$dir/hotsync" show "$world" handheld
echo
echo "== hotsync show $world outlook"
"$dir/hotsync" show "$world" outlook
echo
echo "The world after the HotSync is in $world."
exit "$status"
