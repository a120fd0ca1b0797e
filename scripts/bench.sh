#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those whose name contains $1,
# in any case: `scripts/bench.sh peer`) with the test rig running. A benchmark that
# fails does not stop the others; the failures are listed at the end and make the
# script fail.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/fetch-model.sh"
vesk_configure "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=ON
ninja -C "$ROOT/build/bench" -j "$JOBS"
# The streaming and end-to-end cases need the rig's X server, keyring and RTMP server.
source "$ROOT/scripts/rig.sh"
rig_start
filter="${1:-}"
failed=()
ran=0
for b in "$ROOT"/build/bench/Benchmarks/*Benchmarks; do
    [ -x "$b" ] || continue
    name="$(basename "$b")"
    if [ -n "$filter" ] && [[ "${name,,}" != *"${filter,,}"* ]]; then continue; fi
    echo "== $name"
    ran=$((ran + 1))
    rc=0
    "$b" --benchmark_min_time=0.2 || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "!! $name failed (exit code $rc)"
        failed+=("$name ($rc)")
    fi
done
if [ "$ran" -eq 0 ]; then
    echo "No benchmark matches '$filter'." >&2
    exit 2
fi
if [ "${#failed[@]}" -gt 0 ]; then
    echo "== ${#failed[@]} of $ran benchmarks failed: ${failed[*]}" >&2
    exit 1
fi
echo "== all $ran benchmarks ran"
