#!/usr/bin/env bash
# What each pixel loop executes per pixel it draws, on the benchmark's scene
# (4-vertex outline, Normal quality) at a smaller size, written to
# bench/pixel-loop-counts.txt, which ./x bench prints in its notes:
#   x86-64  instructions counted by callgrind in the release build (valgrind
#           runs no AVX-512 code, so that loop goes uncounted);
#   arm64   a build by clang 16 for the Apple M1 (the macOS slice's compiler),
#           traced under qemu-aarch64: instructions, and cycles estimated by
#           llvm-mca -mcpu=apple-m1 over the stream as it ran
#           (bench/count/trace_loops.py).
# Only the pixel loops' own functions count, not the outline's scan.
#
#   bench/pixel-loop-counts.sh [--size WIDTHxHEIGHT] [--out FILE]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SIZE=480x270
OUT=$ROOT/bench/pixel-loop-counts.txt
while (($#)); do
  case $1 in
    --size) SIZE=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    *) echo "usage: $0 [--size WIDTHxHEIGHT] [--out FILE]" >&2; exit 2 ;;
  esac
done
WIDTH=${SIZE%x*}
HEIGHT=${SIZE#*x}
LLVM=/usr/lib/llvm-16/bin
unset LIBRARY_PATH CPATH CPLUS_INCLUDE_PATH
WORK=$(mktemp -d "${TMPDIR:-/tmp}/corvane-counts.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# The loops' sources, whose hash the listing carries: the benchmark tells
# from it whether the listing still describes them.
SOURCES=$(cd "$ROOT" && ls src/render/loops/* src/render/OutlineScan.h \
  src/render/RegionRenderer.cpp | LC_ALL=C sort)
HASH=$(cd "$ROOT" && cat $SOURCES | sha256sum | cut -d' ' -f1)

cmake --preset release >/dev/null
cmake --build --preset release --target pixel_loop_count >/dev/null
X86=$ROOT/build/release/bench/count/pixel_loop_count
ARM64=$WORK/pixel_loop_count
"$LLVM/clang++" --target=aarch64-linux-gnu -mcpu=apple-m1 -std=c++20 -O2 -DNDEBUG \
  -ffp-contract=off -static -I"$ROOT/src" -I"$ROOT" -I"$ROOT/sdk" -I"$ROOT/bench" \
  -I"$ROOT/tests/render" "$ROOT/bench/count/PixelLoopCount.cpp" "$ROOT/src/model/Polygon.cpp" \
  "$ROOT/src/render/RegionRenderer.cpp" "$ROOT/src/render/loops/PixelLoopNeon.cpp" \
  "$ROOT/src/render/loops/PixelPathChoice.cpp" -o "$ARM64"

{
  echo "# Pixel loops per pixel drawn: the benchmark's scene (4 vertices, Normal) at ${WIDTH}x${HEIGHT}."
  echo "# Written by bench/pixel-loop-counts.sh; sources $HASH"
  echo "# format loop machine instructions [estimated cycles, llvm-mca -mcpu=apple-m1]"
  for format in 8 16 float; do
    for loop in portable avx2; do
      drawn=$(valgrind --tool=callgrind --toggle-collect='*DrawPixels*' \
        --toggle-collect='*DrawGroups*' --callgrind-out-file="$WORK/callgrind.out" \
        --log-file="$WORK/callgrind.log" "$X86" "$format" "$loop" "$WIDTH" "$HEIGHT" | cut -d' ' -f2)
      counted=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$WORK/callgrind.log")
      awk -v f="$format" -v l="$loop" -v n="$counted" -v d="$drawn" \
        'BEGIN { printf "%s %s x86-64 %.1f\n", f, l, n / d }'
    done
    for loop in portable neon; do
      echo "$format $loop arm64 $(/usr/bin/python3 "$ROOT/bench/count/trace_loops.py" "$ARM64" \
        "$format" "$loop" "$WIDTH" "$HEIGHT")"
    done
  done
} >"$WORK/listing"
mv "$WORK/listing" "$OUT"
cat "$OUT"
