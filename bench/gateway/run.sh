#!/usr/bin/env bash
# Builds the gateway bench against the host library of an earlier build and runs it.
# Usage: bench/gateway/run.sh [rounds] [pieces]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${MAVO_BUILD_DIR:-build}
out="$BUILD_DIR/gateway_bench"
c++ -std=c++20 -O2 -DNDEBUG -Isrc bench/gateway/bench.cpp "$BUILD_DIR/libmavo_core.a" -lcurl -pthread -o "$out"
exec "$out" "$@"
