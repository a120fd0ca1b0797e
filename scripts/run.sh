#!/usr/bin/env bash
# Sets up and runs VeskStudio: installs missing packages, fetches the segmentation
# model, builds the Release configuration and launches the studio.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/fetch-model.sh"
vesk_configure "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF
ninja -C "$ROOT/build/release" -j "$JOBS" veskstudio
export OMP_THREAD_LIMIT="${OMP_THREAD_LIMIT:-1}"
exec "$ROOT/build/release/bin/veskstudio" "$@"
