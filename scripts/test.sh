#!/usr/bin/env bash
# Sets up and runs the tests: installs missing packages, fetches the segmentation
# model, builds the sanitizer configuration, starts the test rig (Xvfb + openbox,
# D-Bus with gnome-keyring, PulseAudio, nginx-rtmp), runs ctest, stops the rig.
# Extra arguments go to ctest (e.g. -R Localization).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/rig.sh"

"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/fetch-model.sh"
BUILD="$ROOT/build/test"
vesk_configure "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON
ninja -C "$BUILD" -j "$JOBS"

rig_start
# Tesseract's OpenMP workers spin while waiting; one thread is far faster under load.
export OMP_THREAD_LIMIT=1
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
set +e
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure --timeout 600 "$@"
rc=$?
set -e
exit $rc
