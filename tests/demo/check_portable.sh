#!/usr/bin/env bash
# The demo runs unchanged in MATLAB and Octave, so its .m files keep to the
# syntax both share. Fails on Octave-only comments, operators, block ends,
# double-quoted strings and print calls. Text after a % is left out (it
# is a comment or the tail of a format string).
set -euo pipefail
rules=(
  '#'                                   "'#' comment (use %)"
  '!'                                   "'!' or '!=' (use ~ and ~=)"
  '\+\+|--|[-+*/^]='                    "increment or compound assignment"
  '\bend(function|if|for|while|switch|_try_catch|_unwind_protect)\b' "Octave block end (use end)"
  '\bunwind_protect\b|\buntil\b'        "Octave-only block"
  '"'                                   "double-quoted string (use single quotes)"
  '\b(printf|puts|fputs|fdisp)\s*\('    "Octave-only print call (use fprintf)"
)
status=0
for f in "$@"; do
  code=$(sed 's/%.*$//' "$f")
  for ((i = 0; i < ${#rules[@]}; i += 2)); do
    if hits=$(grep -n -E -- "${rules[i]}" <<<"$code"); then
      while IFS= read -r hit; do
        echo "$f:$hit: ${rules[i+1]}"
      done <<<"$hits"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "portable: $# files checked"
exit $status
