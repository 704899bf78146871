#!/usr/bin/env bash
# Builds engine tests with ThreadSanitizer and runs them: the song hand-over
# between the main, audio and disk-loading threads must stay free of data
# races, and so must the DSP library and the UI dispatcher.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/tsan
# Warnings are held to -Werror by the main build; the instrumented optimiser
# raises false positives of its own, so they do not fail this one.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRA_TSAN=ON -DQUENDRA_WERROR=OFF \
      -DQUENDRA_TESTS=ON -DQUENDRA_BENCH=OFF
# Every suite whose code crosses threads: the real-time hand-over pieces, the
# engine, the DSP library (audio and editor threads), the UI dispatcher's
# audio-thread queue, the MIDI receive and multimedia timer threads of the
# window layer, and the window core's posted messages (offscreen).
pattern='\(Bedrock_Realtime\|QuendraCore_[A-Za-z0-9]*\|SignalCore_[A-Za-z0-9]*\|WidgetKit_[A-Za-z0-9]*\|PaneShim_MidiDevices\|PaneShim_MultimediaTimers\|PaneShim_WindowCore\)_tests'
mapfile -t targets < <(cmake --build "$build" --target help | grep -o "$pattern" | sort -u)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "No engine tests to run under ThreadSanitizer."
    exit 0
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export XDG_DATA_HOME=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d)
# The suites run side by side; a failing suite's output is shown whole.
logs=$(mktemp -d)
status=0
for target in "${targets[@]}"; do
    # Long single-threaded property tests find nothing here that the plain
    # and sanitizer runs of the whole suite do not; they run there.
    filter=()
    case "$target" in
        QuendraCore_Undo_tests) filter=(--gtest_filter=-UndoProperty.*) ;;
    esac
    ( "$build/bin/$target" --gtest_brief=1 "${filter[@]}" >"$logs/$target.log" 2>&1 && echo "== $target: passed under ThreadSanitizer" ) ||
        { echo "== $target: FAILED under ThreadSanitizer"; cat "$logs/$target.log"; exit 1; } &
done
for job in $(jobs -p); do
    wait "$job" || status=1
done
rm -rf "$logs"
exit $status
