#!/usr/bin/env bash
# Sets everything up, builds, and plays the sample WAV in the player's window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec build/pelmaro "$PWD/data/sample.wav"
