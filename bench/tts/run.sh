#!/usr/bin/env bash
# Builds the speech bench against the host libraries of an earlier build and runs it.
# Usage: bench/tts/run.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${MAVO_BUILD_DIR:-build}
out="$BUILD_DIR/tts_bench"
c++ -std=c++20 -O2 -DNDEBUG -Isrc bench/tts/bench.cpp "$BUILD_DIR/libmavo_core.a" "$BUILD_DIR/libmavo_platform_linux.a" \
  "$BUILD_DIR/libmavo_core.a" $(pkg-config --libs espeak-ng) -pthread -o "$out"
exec "$out" "$@"
