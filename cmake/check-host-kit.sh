#!/usr/bin/env bash
# The build against the host's own kit (-DCORVANE_HOST_SDK_DIR), checked with a
# stand-in kit. The vendor's headers are not on this machine, so the kit's files
# are cut from sdk/ by the "kit:" marks there: each stand-in file holds the
# declarations the vendor keeps in it and includes only the kit files the
# vendor's does (none includes AE_PluginData.h), and SPConfig.h stops, as the
# kit's does, on a platform it does not know.
#
# On the mingw preset the module must configure and build through those files
# alone (sdk/ off its include path), export exactly its two entry points and
# come out byte for byte the Corvane.aex that ./x aex builds from sdk/. A
# self-test then undoes each fix the kit build needs, in a copy of the sources,
# and expects the stand-in to catch it. The macOS presets are skipped: the
# kit's headers there include CoreFoundation, from Apple's SDK.
#
#   cmake/check-host-kit.sh [--reference Corvane.aex]
#
# --reference: the Corvane.aex built from sdk/ to compare with (./x aex writes
# build/mingw/src/Corvane.aex); without it the script builds one itself.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
REFERENCE=
while (($#)); do
  case $1 in
    --reference) REFERENCE=${2:?--reference needs a file}; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "check-host-kit.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/corvane-kit.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
KIT=$WORK/kit
HEADERS=$KIT/Examples/Headers

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() {
  echo "host kit: $*"
  failed=$((failed + 1))
}

# The kit's files, each with the kit files it includes. Our SPErr is an A_long
# (the vendor's SP headers have their own 32-bit type), hence A.h under SP/.
declare -A KIT_INCLUDES=(
  [A.h]=""
  [SP/SPTypes.h]="SPConfig.h A.h"
  [SP/SPBasic.h]="SPTypes.h"
  [AE_Effect.h]="A.h SPBasic.h"
  [AE_EffectPixelFormat.h]="AE_Effect.h"
  [AE_EffectCB.h]="AE_Effect.h"
  [AE_EffectCBSuites.h]="AE_Effect.h AE_EffectCB.h AE_EffectPixelFormat.h"
  [AE_EffectSuites.h]="AE_Effect.h"
  [AE_GeneralPlug.h]="AE_Effect.h"
  [AE_PluginData.h]="AE_Effect.h SPBasic.h"
)

# Cut sdk/ at its marks: every line after "// kit: NAME" goes to NAME.
mkdir -p "$HEADERS/SP" "$KIT/Examples/Util" "$WORK/parts/SP"
awk -v parts="$WORK/parts" '
  FNR == 1 { file = "" }
  /^\/\/ kit: / { file = $3; if (!(file in seen)) print file; seen[file] = 1; next }
  file != "" { print > (parts "/" file) }
' "$ROOT/sdk/pf_pixels.h" "$ROOT/sdk/pf_effect.h" >"$WORK/marked"
for f in $(<"$WORK/marked"); do
  [[ -v "KIT_INCLUDES[$f]" ]] || fail "sdk/ marks a block for '$f', which is not a kit file here"
done
for f in "${!KIT_INCLUDES[@]}"; do
  grep -qxF "$f" "$WORK/marked" || fail "no block of sdk/ is marked for the kit's $f"
done
for f in "${!KIT_INCLUDES[@]}"; do
  [[ -f $WORK/parts/$f ]] || continue
  {
    echo "// Stand-in for the kit's $f, cut from sdk/ by cmake/check-host-kit.sh."
    echo "#pragma once"
    echo "#include <cstddef>"
    echo "#include <cstdint>"
    for inc in ${KIT_INCLUDES[$f]}; do echo "#include \"$inc\""; done
    cat "$WORK/parts/$f"
  } >"$HEADERS/$f"
done
cat >"$HEADERS/SP/SPConfig.h" <<'EOF'
// Stand-in for the kit's SPConfig.h: the platform comes from what Visual
// Studio's project defaults or Xcode's compilers define; anything else stops.
#pragma once
#if defined(__APPLE_CC__)
#define MAC_ENV 1
#elif defined(_WINDOWS) || defined(_MSC_VER) || defined(WIN_ENV)
#ifndef WIN_ENV
#define WIN_ENV 1
#endif
#else
#error "SPConfig.h: unknown platform"
#endif
EOF

# The module against the stand-in kit, on the mingw preset.
cd "$ROOT"  # the presets are found from here
BUILD=$WORK/build
if ! cmake -S "$ROOT" --preset mingw -B "$BUILD" -DCORVANE_HOST_SDK_DIR="$KIT" >"$WORK/configure.log" 2>&1; then
  fail "the mingw preset does not configure against the kit:"
  grep -A3 -m1 'Error' "$WORK/configure.log" || tail -n 5 "$WORK/configure.log"
else
  # Every stand-in file compiles on its own, with the target's compiler: each
  # includes what it needs.
  CXX=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' "$BUILD/compile_commands.json" | head -n 1)
  alone=0
  for f in "${!KIT_INCLUDES[@]}" SP/SPConfig.h; do
    if ! echo "#include \"$f\"" | "$CXX" -std=c++20 -fsyntax-only -D_WINDOWS \
      -I"$HEADERS" -I"$HEADERS/SP" -x c++ - 2>"$WORK/header.log"; then
      fail "the stand-in $f does not compile on its own:"
      head -n 5 "$WORK/header.log"
      alone=1
    fi
  done
  ((alone)) || pass
  # The module's sources see the kit and not sdk/.
  if ! grep -q "commands/PluginData.cpp" "$BUILD/compile_commands.json"; then
    fail "no compile command for the module's sources"
  elif grep -q -- "$ROOT/sdk" "$BUILD/compile_commands.json"; then
    fail "sdk/ is still on the module's include path"
  elif ! grep -q -- "$HEADERS" "$BUILD/compile_commands.json"; then
    fail "the kit's headers are not on the module's include path"
  else
    pass
  fi
  if ! cmake --build "$BUILD" -j "$JOBS" --target corvane_module >"$WORK/build.log" 2>&1; then
    fail "the module does not build against the kit:"
    grep -m 5 -E 'error|Error' "$WORK/build.log" || tail -n 5 "$WORK/build.log"
  elif ! /usr/bin/python3 "$ROOT/tests/windows/check_pe.py" "$BUILD/src/Corvane.aex" \
    --label "Corvane.aex (host kit)" >"$WORK/pe.log"; then
    fail "Corvane.aex built against the kit does not read back right:"
    cat "$WORK/pe.log"
  else
    pass
    # The same sources against the same binary interface: the same bytes.
    if [[ -z $REFERENCE ]]; then
      REFERENCE=$WORK/ref/src/Corvane.aex
      cmake -S "$ROOT" --preset mingw -B "$WORK/ref" >/dev/null
      cmake --build "$WORK/ref" -j "$JOBS" --target corvane_module >/dev/null
    fi
    if cmp -s "$BUILD/src/Corvane.aex" "$REFERENCE"; then
      echo "host kit: Corvane.aex is byte for byte the one built from sdk/" \
        "($(stat -c %s "$REFERENCE") bytes, sha256 $(sha256sum <"$REFERENCE" | cut -c1-16)...)"
      pass
    else
      fail "Corvane.aex built against the kit differs from $REFERENCE (built from sdk/)"
    fi
  fi
fi
echo "host kit on the macOS presets: skipped (the kit's headers include CoreFoundation, from Apple's SDK)"

# A build for this machine against the kit stops at once, saying why.
if cmake -S "$ROOT" -B "$WORK/native" -G Ninja -DCORVANE_HOST_SDK_DIR="$KIT" >"$WORK/native.log" 2>&1; then
  fail "a Linux build against the kit configures"
elif ! grep -q "knows Windows and macOS only" "$WORK/native.log"; then
  fail "a Linux build against the kit fails, but not with the kit's platforms:"
  tail -n 5 "$WORK/native.log"
else
  pass
fi

# Self-test: with any one fix undone, the stand-in kit must fail the build, on
# the fault itself.
undo() {  # what file sed-expression expected-text
  local what=$1 file=$2 expr=$3 expect=$4
  local src
  src=$(mktemp -d "$WORK/undo.XXXX")
  cp -r "$ROOT"/{CMakeLists.txt,CMakePresets.json,cmake,resources,src,sdk} "$src"/
  sed -i -e "$expr" "$src/$file"
  if cmp -s "$ROOT/$file" "$src/$file"; then
    fail "self-test: cannot undo $what in $file"
    return
  fi
  if cmake -S "$src" --preset mingw -B "$src/build" -DCORVANE_HOST_SDK_DIR="$KIT" >"$src.log" 2>&1 &&
    cmake --build "$src/build" --target src/CMakeFiles/corvane_module.dir/commands/PluginData.cpp.obj \
      >>"$src.log" 2>&1; then
    fail "self-test: without $what the stand-in kit still builds"
  elif ! grep -qF -- "$expect" "$src.log"; then
    fail "self-test: without $what the build stops, but not on '$expect':"
    tail -n 5 "$src.log"
  else
    pass
  fi
}
undo "the kit search outside the cross sysroot" CMakeLists.txt \
  's/ NO_CMAKE_FIND_ROOT_PATH//' "no AE_Effect.h in it"
undo "the platform macro for the kit" CMakeLists.txt \
  '/corvane_host_api INTERFACE _WINDOWS/d' 'SPConfig.h: unknown platform'
undo "the include of AE_PluginData.h" src/host/HostApi.h \
  '/#include "AE_PluginData.h"/d' "PF_PluginDataPtr"

echo "Build against the host's kit: $passed passed, $failed failed"
((failed == 0))
