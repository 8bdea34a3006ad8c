#!/usr/bin/env bash
# Runs memcheck_calls.m, and the Octave tests test_*.m of OCTAVE_TESTS if
# given, in one Octave session under valgrind's memcheck and fails on any
# invalid read or write, use of uninitialised memory or bad free anywhere,
# and on any lost block that one of the modules allocated. Octave's own
# blocks lost at exit are not the modules' concern and are only counted.
# Once per path that valgrind's processor runs (as ISA_PROBE says under
# valgrind, which has no AVX-512), with MRFCOST_ISA set to it.
#   run-memcheck.sh TOOLBOX_DIR OCTAVE_TESTS ISA_PROBE
set -uo pipefail
toolbox=$(cd "${1:?toolbox directory}" && pwd)
probe=${3:?the isa_probe program}
here=$(cd "$(dirname "$0")" && pwd)
code="addpath('$toolbox'); addpath('$here'); memcheck_calls;"
ran="memcheck_calls"
if [ -n "${2:-}" ]; then
  tests=$(cd "$2" && pwd)
  code="$code addpath('$tests');"
  for t in "$tests"/test_*.m; do
    [ -e "$t" ] || continue
    code="$code $(basename "$t" .m);"
    ran="$ran $(basename "$t" .m)"
  done
fi
log=$(mktemp "${TMPDIR:-/tmp}/memcheck.XXXXXX")
trap 'rm -f "$log"' EXIT
paths=$(valgrind --quiet "$probe") || { echo "run-memcheck.sh: $probe failed under valgrind"; exit 1; }
[ -n "$paths" ] || { echo "run-memcheck.sh: $probe named no path"; exit 1; }

# The modules are the Octave module files that the build put in the toolbox.
names=$(cd "$toolbox" && ls -- *.mex 2>/dev/null | sed 's/\.mex$//' | paste -sd'|')
[ -n "$names" ] || { echo "run-memcheck.sh: no .mex modules in $toolbox"; exit 1; }
module="($names)\\.(mex|cpp)|(core|host|kernels|gateways)/|mexFunction|call_mex\\("

for path in $paths; do
  MRFCOST_ISA=$path valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=none --num-callers=24 --keep-debuginfo=yes --log-file="$log" \
    octave-cli --no-gui --norc --no-history --quiet \
    --eval "$code"
  rc=$?

  # Valgrind's records are blocks of lines that start with ==PID== and end
  # with an empty ==PID== line.
  # A block counts as the modules' when its allocation stack passes through
  # a module file or through Octave's call of a mex function (Octave unloads
  # the modules at exit, and what they allocated is then still theirs).
  report=$(awk -v module="$module" '
    { sub(/^==[0-9]+== ?/, "") }
    /^$/ { if (rec != "") { if (bad) print rec "\n"; } rec = ""; bad = 0; next }
    {
      if (rec == "") {
        if ($0 ~ /^(Invalid (read|write|free)|Conditional jump|Use of uninitialised|Syscall param|Mismatched free|Source and destination overlap)/) bad = 1
        if ($0 ~ /are (definitely|indirectly|possibly) lost/) lost = 1; else lost = 0
      } else if (lost && $0 ~ module) bad = 1
      rec = rec (rec == "" ? "" : "\n") $0
    }' "$log")
  octave_lost=$(grep -oE 'definitely lost: [0-9,]+ bytes in [0-9,]+ blocks' "$log" | head -1)

  if [ $rc -ne 0 ] || [ -n "$report" ]; then
    echo "memcheck on the $path path: FAILED (octave exit $rc)"
    [ -n "$report" ] && echo "$report"
    [ -z "$report" ] && tail -30 "$log"
    exit 1
  fi
  echo "memcheck on the $path path ($ran): no invalid access and no lost block from the modules (Octave itself: ${octave_lost:-nothing lost})"
done
