#!/usr/bin/env bash
# Installs every Debian package the studio needs to build, run and test,
# and only those that are missing. Works as root or through sudo.
# Keep one package a line, sorted within each group, with the reason beside it.
set -euo pipefail

PACKAGES=(
    # toolchain and build
    build-essential
    ccache
    clang-format            # the source-format check
    cmake
    git
    pkg-config
    # drawing: device contexts, text and images of the window layer
    fonts-dejavu-core       # fallback and monospaced faces; the drawing tests' fixed fonts
    fonts-font-awesome      # the "fontawesome4" icon face (Font Awesome 4.7)
    fonts-fork-awesome      # stands in for the "Font Awesome 5 Free Solid" icon face (OFL)
    fonts-inter             # the interface's main face
    fonts-liberation        # metric-compatible stand-ins for Arial, Helvetica, Times and Courier
    fonts-oxygen            # the "Oxygen" interface face
    fonts-roboto            # the "Roboto" interface face
    libcairo2-dev
    libgdk-pixbuf-2.0-dev   # decoding skin images
    libpango1.0-dev         # text layout (pangocairo)
    librsvg2-dev            # SVG images
    # libraries
    libflac++-dev           # FLAC reading and encoding of audio files
    libfftw3-dev            # FFT behind the DSP library's vector calls (single and double precision)
    librubberband-dev       # the Melodic, Percussive and Vocal pitch and speed algorithms
    libsoundtouch-dev       # the Default pitch and speed algorithm
    libsoxr-dev             # filtering inside the sample-rate converter (LGPL)
    # tests and benchmarks
    aubio-tools             # the pitch and tempo tests compare with aubio's yin and beat tracker
    clang                   # builds the audio-file reader fuzzer
    flac                    # FLAC fixtures from another program
    googletest
    libbenchmark-dev
    libclang-rt-dev         # libFuzzer and sanitizer runtimes for clang
    libgmock-dev
    libebur128-dev          # yardstick in the loudness benchmarks
    libgtest-dev
    libkissfft-dev          # yardstick in the FFT benchmarks
    libsamplerate0-dev      # yardstick in the sample-rate converter benchmarks
    libsndfile1-dev         # yardstick in the audio-file read benchmark
    rubberband-cli          # the pitch tests compare the Rubber Band algorithms with its tool
    sox                     # WAV and AIFF fixtures from another program
    soundstretch            # the pitch tests compare the Default algorithm with SoundTouch's tool
    xauth
    xvfb                    # UI tests run under xvfb-run
    # window layer
    libasound2-dev          # MIDI devices over the ALSA sequencer
    libgtk-3-dev            # windows, events and the main loop (GTK 3, GLib, Cairo)
    libjson-glib-dev        # the HTML control's page messages
    libwebkit2gtk-4.1-dev   # the HTML control
    libxkbcommon-dev        # key layouts for key-to-character lookup
    libxtst-dev             # synthetic input through the X test extension (tests, demo)
)

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
else
    echo "install-deps: run as root or install sudo" >&2
    exit 1
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    if [ "$status" != "installed" ]; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: every package is installed"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
