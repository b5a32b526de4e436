#!/usr/bin/env bash
# Runs the gateway bench, built with the host (scripts/build).
# Usage: bench/gateway/run.sh [rounds] [pieces]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${MAVO_BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target gateway_bench >/dev/null
exec "$BUILD_DIR/gateway_bench" "$@"
