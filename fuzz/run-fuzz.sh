#!/usr/bin/env bash
# Runs every fuzz target for a set time, all at once, and prints per target
# the executions, coverage features and findings, then the targets'
# statistics: valid calls per path, histograms of gap and label tiles, the
# listed branches taken (tests/calls/path_runs.cpp). Exits non-zero on any
# finding.
#   run-fuzz.sh FUZZ_BUILD_DIR SECONDS
# Each target grows its own corpus in FUZZ_BUILD_DIR/corpus/NAME, starting
# from the committed seeds in fuzz/corpus/NAME; a failing input is written
# to FUZZ_BUILD_DIR/findings/NAME/ and its report to .../NAME.log.
set -uo pipefail
build=${1:?fuzz build directory}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
# One target per module, as the fuzz build made them.
targets=()
for f in "$build"/fuzz_*; do
  [ -x "$f" ] && [ -f "$f" ] && targets+=("${f##*/fuzz_}")
done
[ ${#targets[@]} -gt 0 ] || { echo "run-fuzz.sh: no fuzz targets in $build"; exit 1; }

stamp="$build/findings/.start"
mkdir -p "$build/findings"
touch "$stamp"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  rm -f "$build/findings/$t".log
  MRF_FUZZ_STATS=1 "$build/fuzz_$t" -max_total_time="$seconds" -max_len=1024 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
    "$build/corpus/$t" "$here/corpus/$t" > "$build/findings/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-12s %12s %9s %8s  %s\n' target executions features findings corpus
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  rc=$?
  log="$build/findings/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  features=$(grep -o ' ft: [0-9]*' "$log" | tail -1 | tr -dc 0-9)
  # libFuzzer stops at the first failing input and writes it out.
  findings=$(find "$build/findings/$t" -type f -newer "$stamp" | wc -l)
  [ "$rc" -ne 0 ] && [ "$findings" -eq 0 ] && findings=1
  printf '%-12s %12s %9s %8s  %s inputs\n' "$t" "${execs:-?}" "${features:-?}" "$findings" \
    "$(ls "$build/corpus/$t" | wc -l)"
  if [ "$findings" -ne 0 ]; then
    failed=1
    echo "---- $t: $log"
    grep -E -A30 '^(==[0-9]+==ERROR|\*\*\* [a-z]+: |.*runtime error:)' "$log" | head -60
    find "$build/findings/$t" -type f -newer "$stamp" | sed 's|^|     input: |'
    echo "     reproduce: $build/fuzz_$t INPUT"
  fi
done
for t in "${targets[@]}"; do
  grep -E "^(reach )?$t: " "$build/findings/$t.log" | grep -v ' returned ('
done
echo "fuzz: ${seconds} s per target, $( [ $failed -eq 0 ] && echo 'no findings' || echo 'FINDINGS above')"
exit $failed
