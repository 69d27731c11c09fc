#!/usr/bin/env bash
# The macOS checks and the release package, run at the end of ./x test (from
# cmake/test-extra.sh): ./x mac builds Corvane.plugin and reads it back, a
# clean rebuild elsewhere must give the same bytes, tests/mac/run-checks.sh
# checks the bundle and compares the module's pixels on arm64 (Linux builds by
# g++ and clang, run under qemu-aarch64) and from clang on x86-64 with the
# Linux g++ build, and ./x package must write the archive with the built
# files, the same bytes when written again.
#
# The Linux side comes from CORVANE_NATIVE_BUILD (default build/asan, which
# ./x test has built, with module-probe and Corvane.so). The renderer's tests
# also run built for arm64 under qemu-aarch64.
set -euo pipefail
phase() { echo "== $1 (at ${SECONDS}s)"; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
NATIVE=${CORVANE_NATIVE_BUILD:-$ROOT/build/asan}
PROBES=$ROOT/build/probes
PY=/usr/bin/python3
# Search paths of the build machine (CUDA's LIBRARY_PATH, for one) must not
# reach the cross compilers.
unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH
status=0

phase "macOS: ./x mac"
"$ROOT/x" mac || status=1

phase "macOS: rebuilding Corvane.plugin from scratch to compare"
REPRO=$(mktemp -d "${TMPDIR:-/tmp}/corvane-mac-repro.XXXXXX")
trap 'rm -rf "$REPRO"' EXIT
"$ROOT/cmake/build-mac.sh" --out "$REPRO" >"$REPRO/build.log" 2>&1 || { cat "$REPRO/build.log"; status=1; }
if diff -r "$ROOT/build/mac/Corvane.plugin" "$REPRO/Corvane.plugin"; then
  echo "macOS reproducible build: 1 passed, 0 failed"
else
  echo "macOS reproducible build: 0 passed, 1 failed (a clean rebuild gave other bytes)"
  status=1
fi

# The module and the probe for Linux on arm64 (g++), the module alone by clang
# for arm64 and for x86-64: only these targets, not the tests.
phase "arm64 and clang: building the module and the probe"
probe_build() {  # NAME TARGET CMAKE-OPTIONS...
  local dir=$PROBES/$1 target=$2
  shift 2
  cmake -S "$ROOT/tests/mac/probe" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" --target "$target"
}
ARM64=$ROOT/cmake/aarch64-linux-gnu.cmake
probe_build arm64-gcc module-probe -DCMAKE_TOOLCHAIN_FILE="$ARM64" || status=1
probe_build arm64-clang corvane_module -DCMAKE_TOOLCHAIN_FILE="$ARM64" -DCORVANE_ARM64_CLANG=ON \
  || status=1
probe_build x86_64-clang corvane_module -DCMAKE_CXX_COMPILER=/usr/lib/llvm-16/bin/clang++ \
  || status=1
cmake --build "$NATIVE" -j "$JOBS" --target module-probe corvane_module

"$ROOT/tests/mac/run-checks.sh" "$ROOT/build/mac/Corvane.plugin" "$NATIVE" "$PROBES" || status=1

# The renderer's tests (and the frame scale's) built for arm64 and run under
# qemu-aarch64: every pixel loop the arm64 build has (the NEON one and the
# portable one) against the plain renderer, and its pinned checksums. GoogleTest for the target is
# built once from Debian's sources.
phase "arm64: the renderer's tests under qemu"
ARM64_DEPS=$PROBES/arm64-deps
if [[ ! -f $ARM64_DEPS/lib/cmake/GTest/GTestConfig.cmake ]]; then
  cmake -S /usr/src/googletest -B "$PROBES/arm64-deps-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ARM64" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$ARM64_DEPS" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$PROBES/arm64-deps-build" -j "$JOBS" >/dev/null
  cmake --install "$PROBES/arm64-deps-build" >/dev/null
fi
cmake -S "$ROOT" -B "$PROBES/arm64-tests" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ARM64" \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DCORVANE_BUILD_TOOLS=OFF \
  -DCORVANE_BUILD_TESTS=ON "-DCORVANE_TEST_AREAS=render;model" -DCORVANE_ARM64_PREFIX="$ARM64_DEPS" >/dev/null
if cmake --build "$PROBES/arm64-tests" -j "$JOBS" \
  && ctest --test-dir "$PROBES/arm64-tests" -j "$JOBS" --output-on-failure >"$PROBES/arm64-tests.log"; then
  read -r failed total < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)/\1 \2/p' \
    "$PROBES/arm64-tests.log")
  echo "arm64 renderer tests (qemu): $((total - failed)) passed, $failed failed"
else
  tail -n 40 "$PROBES/arm64-tests.log" 2>/dev/null
  echo "arm64 renderer tests (qemu): failed (above)"
  status=1
fi

phase "Release package: ./x package"
"$ROOT/x" package | tee "$REPRO/package.log" || status=1
ARCHIVE=$(tail -n 1 "$REPRO/package.log")
PACKED=(--aex "$ROOT/build/mingw/src/Corvane.aex" --plugin "$ROOT/build/mac/Corvane.plugin")
if [[ -f $ARCHIVE ]]; then
  "$PY" "$ROOT/tests/mac/check_package.py" "$ARCHIVE" "${PACKED[@]}" || status=1
  "$PY" "$ROOT/tests/mac/check_package.py" "$ARCHIVE" "${PACKED[@]}" --faults || status=1
  "$PY" "$ROOT/cmake/package/package.py" "${PACKED[@]}" --out "$REPRO/dist" >/dev/null
  if cmp "$ARCHIVE" "$REPRO/dist/$(basename "$ARCHIVE")"; then
    echo "Release package reproducible: 1 passed, 0 failed"
  else
    echo "Release package reproducible: 0 passed, 1 failed (written again, other bytes)"
    status=1
  fi
else
  echo "Release package: 0 passed, 1 failed (./x package wrote no archive)"
  status=1
fi
echo "macOS checks took ${SECONDS}s"
exit $status
