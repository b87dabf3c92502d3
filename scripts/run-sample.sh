#!/usr/bin/env bash
# Installs what building and running needs (scripts/deps.sh run), builds only the program and its
# window module, without the tests, in build-run/ (or $BUILD_DIR), and plays the sample WAV in the
# player's window.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-run}
scripts/deps.sh run
cmake -S . -B "$build_dir" -G Ninja -DPELMARO_BUILD_TESTS=OFF >/dev/null
# The program brings its window module with it.
cmake --build "$build_dir" --target pelmaro --parallel "$(nproc)"
exec "$build_dir/pelmaro" "$PWD/data/sample.wav"
