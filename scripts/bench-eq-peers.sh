#!/usr/bin/env bash
# The channel-strip EQ beside x42-eq and ZamEQ2 on the same filter sets:
# runs our "ChannelEq/ours/8" and "ChannelEq/ours/4" (bench_peers) and the
# LV2 plug-ins through an external host in turn, several times, and prints
# for each pair the median of our time divided by the peer's, with the
# lowest and highest ratio. Not run by CI.
# Needs: a release build with -DQUENDRA_BENCH=ON; the LV2 host built from
# /work/shared/peers/lv2peer.cpp (see its README: liblilv-dev, lv2-dev,
# libsndfile1-dev); the plug-ins (Debian: x42-plugins, zam-plugins); python3.
# Usage: bench-eq-peers.sh <build folder> <lv2peer program> [runs]
set -euo pipefail

build=${1:?build folder}
host=${2:?lv2peer program}
runs=${3:-5}
bench="$build/bin/bench_peers"
[ -x "$bench" ] || { echo "bench-eq-peers: $bench not built" >&2; exit 1; }
[ -x "$host" ] || { echo "bench-eq-peers: $host is not a program" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A minute of noise at -12 dBFS, mono, 48 kHz.
python3 - "$work/noise.wav" <<'PY'
import random, struct, sys, wave
random.seed(1)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(8191 * random.uniform(-1, 1))) for _ in range(48000 * 60)))
PY

# The settings of bench/EqPeersBench.cpp: frequencies in Hz, gains in dB,
# bandwidths of about an octave, pass filters near Butterworth.
x42=(HighPass=1 HPfreq=30 HPQ=0.7 LowPass=1 LPfreq=16000 LPQ=0.7
     LSsec=1 LSfreq=80 LSq=1 LSgain=3 HSsec=1 HSfreq=8000 HSq=1 HSgain=3
     sec1=1 freq1=160 q1=1 gain1=3 sec2=1 freq2=397 q2=1 gain2=-3
     sec3=1 freq3=1250 q3=1 gain3=3 sec4=1 freq4=2500 q4=1 gain4=-3)
zam=(boostl=3 fl=250 boost1=3 bw1=1 f1=500 boost2=-3 bw2=1 f2=3000 boosth=3 fh=8000)

peer() { # uri settings... -> ns per frame
    "$host" "$1" "$work/noise.wav" "$work/out.wav" "${@:2}" | sed -n 's/.*: \([0-9.]*\) ns per frame.*/\1/p'
}

for run in $(seq "$runs"); do
    "$bench" --benchmark_filter='^ChannelEq/ours/' --benchmark_min_time=0.5 \
        --benchmark_out="$work/ours$run.json" --benchmark_out_format=json >/dev/null 2>"$work/bench.log"
    echo "$run x42-eq $(peer 'http://gareus.org/oss/lv2/fil4#mono' "${x42[@]}")" >>"$work/peers"
    echo "$run ZamEQ2 $(peer urn:zamaudio:ZamEQ2 "${zam[@]}")" >>"$work/peers"
done

python3 - "$work" "$runs" <<'PY'
import json, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
peers = {}
for line in open(f"{work}/peers"):
    run, who, ns = line.split()
    peers[(int(run), who)] = float(ns)
pairs = [("ChannelEq/ours/8", "x42-eq"), ("ChannelEq/ours/4", "ZamEQ2")]
print(f"{'workload':<18} {'peer':<8} {'ours ns':>8} {'peer ns':>8} {'median ratio':>13} {'spread':>13}")
for name, who in pairs:
    ours, theirs, ratios = [], [], []
    for run in range(1, runs + 1):
        data = json.load(open(f"{work}/ours{run}.json"))
        mine = next(b["ns_per_frame"] for b in data["benchmarks"] if b["name"] == name) * 1e9
        ours.append(mine)
        theirs.append(peers[(run, who)])
        ratios.append(mine / peers[(run, who)])
    print(f"{name:<18} {who:<8} {statistics.median(ours):8.2f} {statistics.median(theirs):8.2f} "
          f"{statistics.median(ratios):13.3f} {min(ratios):6.3f}-{max(ratios):.3f}")
PY
