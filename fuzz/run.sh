#!/usr/bin/env bash
# Runs the fuzz targets built by the "fuzz" preset (./x fuzz, ./x test).
#
#   fuzz/run.sh [SECONDS]   fuzz each target for SECONDS (default 180), then
#                           print its executions, rate and findings, and the totals
#   fuzz/run.sh --replay    run every input of each target's corpus once (the
#                           seeds and the regression inputs), no fuzzing
#
# Targets: module, renderer, scene (fuzz/<target>). Seeds and regression inputs
# are in fuzz/corpus/<target>/ and are only read; what a run learns goes to
# build/fuzz/work/<target>/ (kept, so the next run starts from it) and each
# finding to build/fuzz/findings/<target>/. A target that finds a fault is
# started again for the rest of its time. FUZZ_JOBS=N runs N processes per
# target (libFuzzer's -fork), for machines with cores to spare;
# FUZZ_TARGETS="scene renderer" fuzzes or replays only the targets named.
set -euo pipefail
TIMEFORMAT='%U %S'
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/fuzz
TARGETS=(module renderer scene)
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -ra chosen <<<"$FUZZ_TARGETS"
  ((${#chosen[@]})) || { echo "fuzz/run.sh: FUZZ_TARGETS names no target (targets: ${TARGETS[*]})" >&2; exit 2; }
  for t in "${chosen[@]}"; do
    [[ " ${TARGETS[*]} " == *" $t "* ]] ||
      { echo "fuzz/run.sh: unknown target '$t' in FUZZ_TARGETS (targets: ${TARGETS[*]})" >&2; exit 2; }
  done
  TARGETS=("${chosen[@]}")
fi

# Longest input per target: a whole host run, one render, a scene file.
max_len() {
  case $1 in
    module) echo 16384 ;;
    renderer) echo 4096 ;;
    scene) echo 65536 ;;
  esac
}

# Inputs that made a target fail. libFuzzer also keeps slow-unit-* files there:
# inputs that ran long (a busy or paused machine makes many), not faults.
faults_in() {
  find "$1" -type f ! -name 'slow-unit-*' | wc -l
}

binary() {
  local bin=$BUILD/fuzz/fuzz_$1
  [[ -x $bin ]] || { echo "fuzz/run.sh: $bin is missing: build the fuzz preset first" >&2; exit 2; }
  echo "$bin"
}

if [[ ${1:-} == --replay ]]; then
  status=0
  for t in "${TARGETS[@]}"; do
    bin=$(binary "$t")
    corpus=$ROOT/fuzz/corpus/$t
    count=$(find "$corpus" -type f | wc -l)
    log=$BUILD/replay-$t.log
    if "$bin" -runs=0 -timeout=60 -artifact_prefix="$BUILD/" "$corpus" >"$log" 2>&1; then
      echo "fuzz replay $t: $count inputs, no finding"
    else
      echo "fuzz replay $t: FAILED (see $log)"
      tail -n 40 "$log"
      status=1
    fi
  done
  exit $status
fi

seconds=${1:-180}
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || { echo "usage: fuzz/run.sh [SECONDS] | --replay" >&2; exit 2; }
jobs=${FUZZ_JOBS:-1}

total_execs=0
total_findings=0
summary=()
for t in "${TARGETS[@]}"; do
  bin=$(binary "$t")
  work=$BUILD/work/$t
  findings=$BUILD/findings/$t
  mkdir -p "$work" "$findings"
  rm -f "$BUILD/fuzz-$t-"*.log "$BUILD/fuzz-$t-"*.log.cpu
  before=$(faults_in "$findings")
  execs=0
  cpu=0
  started=$SECONDS
  left=$seconds
  runs=0
  echo "== fuzzing $t for ${seconds}s"
  while ((left > 0 && runs < 20)); do
    runs=$((runs + 1))
    log=$BUILD/fuzz-$t-$runs.log
    extra=()
    ((jobs > 1)) && extra=(-fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
    # The processor time it took too: the machine may be shared.
    {
      time "$bin" -max_total_time="$left" -max_len="$(max_len "$t")" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" "$work" \
        "$ROOT/fuzz/corpus/$t" >"$log" 2>&1 || true
    } 2>"$log.cpu"
    cpu=$(awk -v c="$cpu" '{ printf "%.2f", c + $1 + $2 }' "$log.cpu")
    # Executions: the final statistics, else the last progress line.
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [[ -n $n ]] || n=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
    execs=$((execs + ${n:-0}))
    if grep -q -e 'ERROR: libFuzzer' -e 'ERROR: AddressSanitizer' -e 'runtime error' \
      -e 'fuzz check failed' -e 'ERROR: LeakSanitizer' "$log"; then
      echo "   finding in $log:"
      grep -m 3 -e 'fuzz check failed' -e 'runtime error' -e 'ERROR:' -e 'SUMMARY' "$log" | sed 's/^/     /'
    fi
    left=$((seconds - (SECONDS - started)))
  done
  elapsed=$((SECONDS - started))
  found=$(($(faults_in "$findings") - before))
  rate=$((execs / (elapsed > 0 ? elapsed : 1)))
  cpurate=$(awk -v n="$execs" -v c="$cpu" 'BEGIN { printf "%d", (c > 0 ? n / c : 0) }')
  line=$(printf '%-9s %12d executions in %5ds, %7d exec/s (%d per processor second), %d finding(s)' \
    "$t" "$execs" "$elapsed" "$rate" "$cpurate" "$found")
  echo "   $line"
  summary+=("$line")
  total_execs=$((total_execs + execs))
  total_findings=$((total_findings + found))
done

echo "== fuzzing done"
printf '   %s\n' "${summary[@]}"
printf '   %-9s %12d executions, %d finding(s)' total "$total_execs" "$total_findings"
((total_findings == 0)) || printf ' (inputs in %s)' "$BUILD/findings"
echo
((total_findings == 0))
