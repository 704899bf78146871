#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# The song hand-over between the main, audio and disk-loading threads runs
# under ThreadSanitizer first; the full suite below ends with CTest's summary.
scripts/test-tsan.sh

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRA_SANITIZE=ON -DQUENDRA_WERROR=ON \
      -DQUENDRA_TESTS=ON -DQUENDRA_BENCH=ON
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# System libraries keep process-long allocations the leak checker would report.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
# Tests never touch the real home folder: each test points the data folders
# into its own temporary directory, and this keeps any stray default away too.
export XDG_DATA_HOME=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d)

run_ctest=(ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600)
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${run_ctest[@]}"
else
    "${run_ctest[@]}"
fi
