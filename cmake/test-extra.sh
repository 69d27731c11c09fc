#!/usr/bin/env bash
# The Windows checks, run at the end of ./x test: cross-build Corvane.aex, the
# module probe and the end-to-end test programs for Windows, check that a
# clean rebuild gives the same module bytes, then run tests/windows/run-checks.sh
# (PE read back, Wine runs, pixels against the Linux build); then the macOS
# checks and the release package (cmake/test-mac.sh).
#
# The Linux side comes from CORVANE_NATIVE_BUILD (default build/asan, which
# ./x test has just built).
set -euo pipefail
phase() { echo "== $1 (at ${SECONDS}s)"; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
NATIVE=${CORVANE_NATIVE_BUILD:-$ROOT/build/asan}
CROSS=$ROOT/build/mingw
DEPS=$CROSS/deps

# GoogleTest for the target, built once from Debian's sources (no test uses
# GoogleMock, so it is left out).
if [[ ! -f $DEPS/lib/cmake/GTest/GTestConfig.cmake ]]; then
  phase "Windows: building GoogleTest with mingw-w64"
  cmake -S /usr/src/googletest -B "$CROSS/deps-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$DEPS" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$CROSS/deps-build" -j "$JOBS" >/dev/null
  cmake --install "$CROSS/deps-build" >/dev/null
fi

phase "Windows: cross-building the module and the test programs"
cmake -S "$ROOT" --preset mingw -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_TOOLS=ON \
  -DCORVANE_BUILD_CLI=OFF -DCORVANE_MINGW_PREFIX="$DEPS" >/dev/null
cmake --build "$CROSS" -j "$JOBS" --target corvane_windows_checks

phase "Linux: the probe and the property list to compare with"
cmake --build "$NATIVE" -j "$JOBS" --target module-probe corvane_pipl corvane_module

# A clean build elsewhere must give the same module, byte for byte.
phase "Windows: rebuilding Corvane.aex from scratch to compare"
REPRO=$(mktemp -d "${TMPDIR:-/tmp}/corvane-repro.XXXXXX")
trap 'rm -rf "$REPRO"' EXIT
cmake -S "$ROOT" -B "$REPRO" --preset mingw >/dev/null
cmake --build "$REPRO" -j "$JOBS" --target corvane_module >/dev/null
status=0
if cmp "$CROSS/src/Corvane.aex" "$REPRO/src/Corvane.aex"; then
  echo "Windows reproducible build: 1 passed, 0 failed"
else
  echo "Windows reproducible build: 0 passed, 1 failed (a clean rebuild gave other bytes)"
  status=1
fi

"$ROOT/tests/windows/run-checks.sh" "$CROSS" "$NATIVE" || status=1
echo "Windows checks took ${SECONDS}s"

# The module built against a stand-in of the host's kit on the mingw preset:
# the same bytes as the Corvane.aex built from sdk/.
"$ROOT/cmake/check-host-kit.sh" --reference "$CROSS/src/Corvane.aex" || status=1

# The macOS bundle, the arm64 and clang pixel comparisons, the release package.
"$ROOT/cmake/test-mac.sh" || status=1
exit $status
