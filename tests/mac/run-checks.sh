#!/usr/bin/env bash
# Checks the macOS bundle and, since no Mac runs here, the module's arithmetic
# on arm64 and with clang, against the Linux x86-64 g++ build.
#
#   tests/mac/run-checks.sh BUNDLE NATIVE_BUILD PROBE_BUILDS
#
# BUNDLE is Corvane.plugin; NATIVE_BUILD the Linux build with module-probe
# and Corvane.so; PROBE_BUILDS the folder with the probe builds of
# tests/mac/probe: arm64-gcc (module-probe and module, run under qemu-aarch64),
# arm64-clang and x86_64-clang (modules). Each group prints "N passed,
# M failed"; the exit status is non-zero if any group failed.
set -uo pipefail
phase() { echo "== $1 (at ${SECONDS}s)"; }
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUNDLE=$1
NATIVE=$(cd "$2" && pwd)
PROBES=$(cd "$3" && pwd)
PY=/usr/bin/python3
LLVM=/usr/lib/llvm-16/bin
QEMU=(/usr/bin/qemu-aarch64 -L /usr/aarch64-linux-gnu)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/corvane-mac.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
status=0
fail_group() { status=1; }
group() {  # NAME OK: one-check group line
  if [[ $2 == 1 ]]; then echo "$1: 1 passed, 0 failed"; else echo "$1: 0 passed, 1 failed"; fi
}

LINUX_PROBE=$NATIVE/tests/windows/module-probe
LINUX_MODULE=$NATIVE/src/Corvane.so
ARM_PROBE=$PROBES/arm64-gcc/module-probe
probe_module() { echo "$PROBES/$1/corvane/src/Corvane.so"; }

# --- The bundle, read back --------------------------------------------------------
phase "macOS: reading the bundle back"
"$LINUX_PROBE" describe "$LINUX_MODULE" >"$WORK/describe-linux.txt" \
  || { echo "FAIL Linux module-probe describe"; cat "$WORK/describe-linux.txt"; fail_group; }
"$PY" "$HERE/check_macho.py" "$BUNDLE" --describe "$WORK/describe-linux.txt" \
  --label "macOS bundle" || fail_group
"$PY" "$HERE/check_macho_faults.py" "$BUNDLE" || fail_group

# Our __config_site is Debian's with the availability annotations left on; if
# Debian's changes, ours must follow.
ours=$(grep -v '^//' "$ROOT/cmake/macos/libc++/__config_site")
debian=$(grep -v '^//' /usr/lib/llvm-16/include/c++/v1/__config_site | sed \
  's|^#define _LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS$|/* #undef _LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS */|')
[[ $ours == "$debian" ]]; ok=$(( $? == 0 ))
((ok)) || { echo "FAIL cmake/macos/libc++/__config_site is not Debian's with annotations on"; fail_group; }
group "libc++ configuration" $ok

# With those annotations, a library feature newer than the slice's macOS is a
# compile error: std::optional::value needs 10.13 (bad_optional_access).
cat >"$WORK/optional.cpp" <<'CPP'
#include <optional>
int Value(std::optional<int> o) { return o.value(); }
CPP
compile_for() {
  "$LLVM/clang++" --target="x86_64-apple-macos$1" -isysroot "$ROOT/cmake/macos/sysroot" \
    -isystem "$ROOT/cmake/macos/libc++" -std=c++20 -fsyntax-only "$WORK/optional.cpp" 2>&1
}
passed=0 failed=0
if compile_for 10.13 >/dev/null; then passed=$((passed + 1)); else
  echo "FAIL std::optional::value does not compile for macOS 10.13"; failed=$((failed + 1)); fi
if [[ $(compile_for 10.12) == *"unavailable: introduced in macOS 10.13"* ]]; then
  passed=$((passed + 1)); else
  echo "FAIL std::optional::value compiles for macOS 10.12"; failed=$((failed + 1)); fi
echo "libc++ availability guard: $passed passed, $failed failed"
((failed == 0)) || fail_group

# --- The same scenes through every build ----------------------------------------
phase "arm64 and clang: rendering the probe scenes"
"$LINUX_PROBE" scenes "$LINUX_MODULE" >"$WORK/scenes-linux.txt" \
  || { echo "FAIL Linux module-probe scenes"; fail_group; }

# What the arm64 module says about itself, as on Linux x86-64.
"${QEMU[@]}" "$ARM_PROBE" describe "$(probe_module arm64-gcc)" >"$WORK/describe-arm64.txt" \
  || { echo "FAIL arm64 module-probe describe under qemu"; fail_group; }
diff -u "$WORK/describe-linux.txt" "$WORK/describe-arm64.txt"; ok=$(( $? == 0 ))
((ok)) || { echo "FAIL arm64 and x86-64 modules describe themselves differently (above)"; fail_group; }
group "arm64 description" $ok

# name, how to run the probe, build of the module
compare() {
  local title=$1 name=$2 out=$WORK/scenes-$2.txt
  shift 2
  "$@" >"$out" || { echo "FAIL module-probe scenes with the $name module"; fail_group; }
  "$PY" "$ROOT/tests/windows/compare_scenes.py" "$title" "Linux g++" "$WORK/scenes-linux.txt" \
    "$name" "$out" || fail_group
}
compare "arm64 pixels (g++, qemu)" arm64-gcc "${QEMU[@]}" "$ARM_PROBE" scenes \
  "$(probe_module arm64-gcc)"
compare "arm64 pixels (clang, qemu)" arm64-clang "${QEMU[@]}" "$ARM_PROBE" scenes \
  "$(probe_module arm64-clang)"
compare "x86-64 pixels (clang)" x86_64-clang "$LINUX_PROBE" scenes "$(probe_module x86_64-clang)"

exit $status
