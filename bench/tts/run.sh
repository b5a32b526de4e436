#!/usr/bin/env bash
# Runs the speech bench, built with the host (scripts/build).
# Usage: bench/tts/run.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${MAVO_BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target tts_bench >/dev/null
exec "$BUILD_DIR/tts_bench" "$@"
