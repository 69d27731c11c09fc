#!/usr/bin/env bash
# Checks the cross-built Windows module against the Linux build.
#
#   tests/windows/run-checks.sh CROSS_BUILD_DIR NATIVE_BUILD_DIR
#
# CROSS_BUILD_DIR holds Corvane.aex, module-probe.exe and the end-to-end test
# programs (target corvane_windows_checks); NATIVE_BUILD_DIR the Linux
# module-probe and pipl.bin. Windows programs run under wine64 in a fresh
# prefix that is removed afterwards. Each group prints "N passed, M failed";
# the exit status is non-zero if any group failed.
set -uo pipefail
phase() { echo "== $1 (at ${SECONDS}s)"; }
HERE=$(cd "$(dirname "$0")" && pwd)
CROSS=$(cd "$1" && pwd)
NATIVE=$(cd "$2" && pwd)
PY=/usr/bin/python3
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

AEX=$CROSS/src/Corvane.aex
WORK=$(mktemp -d "${TMPDIR:-/tmp}/corvane-win.XXXXXX")
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
export WINEARCH=win64

cleanup() {
  [[ -d $WINEPREFIX ]] && "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

status=0
fail_group() { status=1; }

# Runs a Windows program; a crash ends the process instead of a debugger.
wine_run() { timeout 900 "$WINE" "$@"; }

phase "Windows: preparing a Wine prefix"
wineboot_out=$("$WINE" wineboot --init 2>&1) || { echo "$wineboot_out"; echo "cannot create a Wine prefix"; exit 1; }

# --- What the module says about itself, on both platforms -------------------
phase "Windows: description and global setup"
"$NATIVE/tests/windows/module-probe" describe "$NATIVE/src/Corvane.so" >"$WORK/describe-linux.txt" \
  || { echo "FAIL Linux module-probe describe"; cat "$WORK/describe-linux.txt"; fail_group; }
(cd "$WORK" && wine_run "$CROSS/tests/windows/module-probe.exe" describe "$AEX") \
  | tr -d '\r' >"$WORK/describe-windows.txt" \
  || { echo "FAIL module-probe.exe describe under Wine"; cat "$WORK/describe-windows.txt"; fail_group; }

# The resource must carry the very bytes the Linux build's generator wrote.
"$PY" "$HERE/check_pe.py" "$AEX" --label "Windows PE" --pipl-bin "$NATIVE/resources/pipl.bin" \
  --describe "$WORK/describe-windows.txt" --describe "$WORK/describe-linux.txt" \
  || fail_group

# The two modules answer the description callback and global setup alike.
if diff -u "$WORK/describe-linux.txt" "$WORK/describe-windows.txt"; then
  echo "Windows description: 1 passed, 0 failed"
else
  echo "Windows description: 0 passed, 1 failed (Linux and Windows answers differ, above)"
  fail_group
fi

"$PY" "$HERE/check_pe_faults.py" || fail_group

# --- Pixels: the same scenes through both modules -----------------------------
phase "Windows: rendering the probe scenes"
"$NATIVE/tests/windows/module-probe" scenes "$NATIVE/src/Corvane.so" >"$WORK/scenes-linux.txt" \
  || { echo "FAIL Linux module-probe scenes"; fail_group; }
(cd "$WORK" && wine_run "$CROSS/tests/windows/module-probe.exe" scenes "$AEX") \
  | tr -d '\r' >"$WORK/scenes-windows.txt" \
  || { echo "FAIL module-probe.exe scenes under Wine"; fail_group; }
"$PY" "$HERE/compare_scenes.py" "Windows pixels" Linux "$WORK/scenes-linux.txt" \
  Windows "$WORK/scenes-windows.txt" || fail_group

# --- The end-to-end tests, built for Windows, against Corvane.aex ------------
phase "Windows: end-to-end tests under Wine"
list=$CROSS/windows-e2e-tests.txt
passed=0 failed=0 skipped=0
if [[ ! -s $list ]]; then
  echo "FAIL no end-to-end test programs were built ($list)"
  failed=1
fi
while IFS= read -r exe; do
  [[ -n $exe ]] || continue
  name=$(basename "$exe" .exe)
  xml=$WORK/$name.xml
  rm -f "$xml"
  log=$WORK/$name.log
  (cd "$WORK" && CORVANE_MODULE="$AEX" wine_run "$exe" --gtest_brief=1 \
     --gtest_output="xml:$name.xml") >"$log" 2>&1
  rc=$?
  read -r t f s < <("$PY" - "$xml" <<'EOF'
import sys, xml.etree.ElementTree as ET
try:
    root = ET.parse(sys.argv[1]).getroot()
except Exception:
    print("0 0 0"); sys.exit()
cases = root.iter("testcase")
t = f = s = 0
for c in cases:
    t += 1
    if c.find("failure") is not None or c.find("error") is not None:
        f += 1
    elif c.get("result") == "skipped" or c.find("skipped") is not None:
        s += 1
print(t, f, s)
EOF
)
  if [[ $rc -ne 0 || $f -ne 0 || $t -eq 0 ]]; then
    echo "FAIL $name under Wine (exit $rc, $f of $t failed):"
    tail -n 40 "$log"
    failed=$((failed + (f > 0 ? f : 1)))
  fi
  passed=$((passed + t - f - s))
  skipped=$((skipped + s))
  echo "  $name: $((t - f - s)) passed, $f failed, $s skipped"
done <"$list"
echo "Windows end-to-end: $passed passed, $failed failed ($skipped skipped as Linux-only)"
((failed == 0)) || fail_group

exit $status
