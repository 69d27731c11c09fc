#!/usr/bin/env bash
# Cross-builds the macOS plug-in build/mac/Corvane.plugin on this machine with
# Debian's clang, lld and llvm tools (16), from the same sources as the other
# builds. The presets mac-x86_64 (macOS 10.13 and later) and mac-arm64 (macOS 11
# and later) give one slice each; llvm-lipo joins the two into one universal
# executable, and the slices' Info.plist and PkgInfo complete the bundle. The
# finished bundle is read back with tests/mac/check_macho.py.
#
#   cmake/build-mac.sh [--out DIR]   build trees and bundle under DIR (default build/mac)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
LLVM=/usr/lib/llvm-16/bin
OUT=$ROOT/build/mac
if [[ ${1:-} == --out && -n ${2:-} ]]; then
  OUT=$(mkdir -p "$2" && cd "$2" && pwd)
elif [[ $# -gt 0 ]]; then
  echo "usage: cmake/build-mac.sh [--out DIR]" >&2
  exit 2
fi
cd "$ROOT"  # the presets are found from here

# Search paths of the build machine (CUDA's LIBRARY_PATH, for one) must not
# reach the cross compiler or linker.
unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH

for arch in x86_64 arm64; do
  cmake -S "$ROOT" -B "$OUT/$arch" --preset "mac-$arch" >/dev/null
  cmake --build "$OUT/$arch" -j "$JOBS" --target corvane_module
done

# One bundle from the two: the property list and PkgInfo do not depend on the
# architecture, so both trees must have written the same ones.
X86=$OUT/x86_64/src/Corvane.plugin/Contents
ARM=$OUT/arm64/src/Corvane.plugin/Contents
for f in Info.plist PkgInfo; do
  cmp -s "$X86/$f" "$ARM/$f" || { echo "build-mac: the two slices' $f differ" >&2; exit 1; }
done
BUNDLE=$OUT/Corvane.plugin
NEW=$(mktemp -d "$OUT/.Corvane.plugin.XXXXXX")
trap 'rm -rf "$NEW"' EXIT
mkdir -p "$NEW/Contents/MacOS"
install -m 644 "$X86/Info.plist" "$X86/PkgInfo" "$NEW/Contents/"
"$LLVM/llvm-lipo" -create "$X86/MacOS/Corvane" "$ARM/MacOS/Corvane" \
  -output "$NEW/Contents/MacOS/Corvane"
chmod 755 "$NEW" "$NEW/Contents" "$NEW/Contents/MacOS" "$NEW/Contents/MacOS/Corvane"
rm -rf "$BUNDLE"
mv "$NEW" "$BUNDLE"

/usr/bin/python3 "$ROOT/tests/mac/check_macho.py" "$BUNDLE" --label "Corvane.plugin"
echo "built $BUNDLE"
