#!/usr/bin/env bash
# The build against the host's own kit (-DCORVANE_HOST_SDK_DIR): the vendor's
# headers are not on this machine, so a stand-in kit folder carries the kit's
# file names, each including our declarations. This proves the switch: the
# module compiles through the kit's file names alone, with sdk/ off the
# include path, and still exports exactly its two entry points.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/corvane-kit.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/kit/Examples/Headers/SP" "$WORK/kit/Examples/Util"
echo "#include \"$ROOT/sdk/pf_effect.h\"" >"$WORK/kit/Examples/Headers/AE_Effect.h"
for h in AE_EffectCB.h AE_EffectCBSuites.h AE_EffectSuites.h AE_EffectPixelFormat.h AE_GeneralPlug.h; do
  echo "#pragma once" >"$WORK/kit/Examples/Headers/$h"
done
echo "#pragma once" >"$WORK/kit/Examples/Headers/SP/SPBasic.h"

status=0
cmake -S "$ROOT" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_HOST_SDK_DIR="$WORK/kit" >"$WORK/configure.log"
if grep -q -- "-I$ROOT/sdk\b" <(cmake --build "$WORK/build" --target corvane_module -- -t commands corvane_module); then
  echo "host kit: sdk/ is still on the module's include path"
  status=1
fi
cmake --build "$WORK/build" -j "$JOBS" --target corvane_module >/dev/null
exports=$(nm -D --defined-only "$WORK/build/src/Corvane.so" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')
if [[ $exports != "EffectMain PluginDataEntryFunction2 " ]]; then
  echo "host kit: the module exports '$exports'"
  status=1
fi
if ((status == 0)); then
  echo "Build against the host's kit: 1 passed, 0 failed"
else
  echo "Build against the host's kit: 0 passed, 1 failed"
fi
exit $status
