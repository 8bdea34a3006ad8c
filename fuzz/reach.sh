#!/usr/bin/env bash
# The reachability check: replays each fuzz target's corpus once, all
# targets at once, with the statistics on, and fails when a valid call
# never took one of the branches listed in tests/calls/path_runs.cpp (as
# the probes of core/probe.h tell), when a path of the processor ran no
# call, or when an input fails.
#   reach.sh FUZZ_BUILD_DIR [CORPUS_ROOT]
# CORPUS_ROOT/NAME holds target NAME's inputs; by default the committed
# seeds in fuzz/corpus.
set -uo pipefail
build=${1:?fuzz build directory}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${2:-$here/corpus}
targets=()
for f in "$build"/fuzz_*; do
  [ -x "$f" ] && [ -f "$f" ] && targets+=("${f##*/fuzz_}")
done
[ ${#targets[@]} -gt 0 ] || { echo "reach.sh: no fuzz targets in $build"; exit 1; }
mkdir -p "$build/reach"
pids=()
for t in "${targets[@]}"; do
  [ -d "$corpus/$t" ] || { echo "reach.sh: no corpus $corpus/$t"; exit 1; }
  MRF_FUZZ_STATS=1 "$build/fuzz_$t" -runs=0 -timeout=10 -rss_limit_mb=2048 "$corpus/$t" > "$build/reach/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="$build/reach/$t.log"
  wait "${pids[$i]}"
  rc=$?
  inputs=$(ls "$corpus/$t" | wc -l)
  grep -E "^$t: [0-9]+ valid calls" "$log"
  if [ $rc -ne 0 ]; then
    echo "reach $t: the replay of $corpus/$t failed (exit $rc), see $log"
    grep -E -A20 '^(==[0-9]+==ERROR|\*\*\* [a-z]+: |.*runtime error:)' "$log" | head -40
    failed=1
  elif ! grep -q "^reach $t: every listed branch taken" "$log"; then
    grep "^reach $t:" "$log" || echo "reach $t: no statistics in $log"
    failed=1
  else
    grep "^reach $t:" "$log" | sed "s|\$| ($inputs inputs)|"
  fi
done
exit $failed
