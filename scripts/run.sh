#!/usr/bin/env bash
# Installs what is missing, builds the optimised studio and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENDRA_TESTS=OFF -DQUENDRA_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"

if [ -x "$build/bin/QuendraStudio" ]; then
    exec "$build/bin/QuendraStudio" "$@"
fi
echo "Quendra Studio: the libraries are built in $build/lib; the studio program QuendraStudio does not exist yet, so there is nothing to start."
exit 0
