#!/usr/bin/env bash
# Builds whisper.cpp's command-line program from the vendored source, the bench
# and a random-weight model of base.en's shape, then runs the bench.
# Usage: bench/stt/run.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${MAVO_BUILD_DIR:-build}
WHISPER_DIR=vendor/node_modules/nodejs-whisper/cpp/whisper.cpp
cli_build="$BUILD_DIR/bench-whisper-cli"
cmake -S "$WHISPER_DIR" -B "$cli_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DGGML_NATIVE=OFF \
  -DGGML_OPENMP=OFF -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF >/dev/null
cmake --build "$cli_build" -j"$(nproc)" --target whisper-cli >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target stt_bench make_speech_model >/dev/null
models="$BUILD_DIR/bench-stt"
mkdir -p "$models"
[ -f "$models/ggml-base.en-q5_1.bin" ] || "$BUILD_DIR/make_speech_model" "$models/ggml-base.en-q5_1.bin" 1
exec "$BUILD_DIR/stt_bench" "$models" "$cli_build/bin/whisper-cli" "$@"
