#!/usr/bin/env bash
# Cross-builds the Windows module build/mingw/src/Corvane.aex with mingw-w64
# (preset "mingw") from the same sources as the Linux module, then reads the
# result back to check its exports, imports and property-list resource.
#
# The property list comes from the same generator as in the Linux build:
# resources/CMakeLists.txt compiles pipl-gen with the build machine's own
# compiler when cross-compiling, so no Windows program has to run here.
#
#   cmake/build-aex.sh [extra cmake -D options for the configure step]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
BUILD=$ROOT/build/mingw
cd "$ROOT"  # the presets are found from here

cmake -S "$ROOT" --preset mingw "$@" >/dev/null
cmake --build --preset mingw -j "$JOBS"

AEX=$BUILD/src/Corvane.aex
/usr/bin/python3 "$ROOT/tests/windows/check_pe.py" "$AEX" --label "Corvane.aex"
echo "built $AEX"
