#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those matching $1) with the
# test rig running.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/fetch-model.sh"
vesk_configure "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=ON
ninja -C "$ROOT/build/bench" -j "$JOBS"
# The streaming and end-to-end cases need the rig's X server, keyring and RTMP server.
source "$ROOT/scripts/rig.sh"
rig_start
for b in "$ROOT"/build/bench/Benchmarks/*Benchmarks; do
    [ -x "$b" ] || continue
    if [ -n "${1:-}" ] && [[ "$(basename "$b")" != *"$1"* ]]; then continue; fi
    echo "== $(basename "$b")"
    "$b" --benchmark_min_time=0.2
done
