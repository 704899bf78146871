#!/usr/bin/env bash
# Installs what is missing, builds everything twice, with AddressSanitizer and
# UndefinedBehaviorSanitizer and as a plain RelWithDebInfo build, and runs
# every test in both. Ends with CTest's summary of the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Both builds, and the ThreadSanitizer one, share one compiler cache; paths
# below the repository are hashed relative to it, so that worktrees share it too.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

# The song hand-over between the main, audio and disk-loading threads runs
# under ThreadSanitizer first; the full suites below end with CTest's summary.
scripts/test-tsan.sh

jobs=$(nproc)
# With enough cores the two builds, and then the two suites, run side by side.
if [ "$jobs" -ge 16 ]; then
    share=$((jobs / 2))
else
    share=$jobs
fi
sanitized=build/test
plain=build/plain

cmake -S . -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRA_SANITIZE=ON -DQUENDRA_WERROR=ON \
      -DQUENDRA_TESTS=ON -DQUENDRA_BENCH=ON
# The plain build catches what only an uninstrumented program shows: freed
# addresses reused at once, optimised code without the sanitizers' checks.
cmake -S . -B "$plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRA_SANITIZE=OFF -DQUENDRA_TSAN=OFF \
      -DQUENDRA_WERROR=ON -DQUENDRA_TESTS=ON -DQUENDRA_BENCH=OFF
if [ "$share" -lt "$jobs" ]; then
    cmake --build "$plain" --parallel "$share" &
    plain_build=$!
    cmake --build "$sanitized" --parallel "$share"
    wait "$plain_build"
else
    cmake --build "$plain" --parallel "$jobs"
    cmake --build "$sanitized" --parallel "$jobs"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# System libraries keep process-long allocations the leak checker would report.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
# Tests never touch the real home folder: each test points the data folders
# into its own temporary directory, and this keeps any stray default away too.
export XDG_DATA_HOME=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d)

# Runs both suites, side by side when the cores allow, each on a virtual
# display of its own when there is no display: the window tests that drive
# real input (XTest clicks and keys) must not meet the other suite's windows.
# The plain run's report comes first; the sanitizer run's, whole, comes last.
ctest_in() {
    local server=$2
    # A test that fails is run once more: the GTK file chooser loads folders
    # in the background and can miss its moment on a busy display. A fault
    # that repeats still fails the run.
    local command=(ctest --test-dir "$1" --output-on-failure --parallel "$share" --timeout 600
                   --repeat until-pass:2)
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -n "$server" -s "-screen 0 1920x1080x24" "${command[@]}"
    else
        "${command[@]}"
    fi
}

logs=$(mktemp -d)
status=0
plain_status=0
if [ "$share" -lt "$jobs" ]; then
    ctest_in "$plain" 90 >"$logs/plain.log" 2>&1 &
    plain_run=$!
    ctest_in "$sanitized" 120 >"$logs/sanitized.log" 2>&1 || status=$?
    wait "$plain_run" || plain_status=$?
else
    ctest_in "$plain" 90 >"$logs/plain.log" 2>&1 || plain_status=$?
    ctest_in "$sanitized" 120 >"$logs/sanitized.log" 2>&1 || status=$?
fi
echo "== The whole suite in the plain RelWithDebInfo build ($plain):"
cat "$logs/plain.log"
if [ "$plain_status" -ne 0 ]; then
    echo "== The plain build's suite FAILED (above); this run fails whatever follows."
fi
echo "== The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer ($sanitized):"
cat "$logs/sanitized.log"
rm -rf "$logs"
[ "$plain_status" -eq 0 ] && [ "$status" -eq 0 ]
