#!/usr/bin/env bash
# Fails unless FILE is a MATLAB Windows module that loads in the host: its
# export table holds exactly EXPORT; it imports only from libmx.dll and
# libmex.dll (only the calls their .def files list, MXDEF and MEXDEF), and
# from KERNEL32.dll and msvcrt.dll. Also fails on fused multiply-add other
# than the exact form (check_no_fma.sh) anywhere,
# on x87 arithmetic in the module's own code (its kernel and entry point),
# and on aligned 32- or 64-byte vector moves to or from the stack, which
# Windows does not align beyond 16 bytes.
#   check_mexw.sh OBJDUMP FILE EXPORT MXDEF MEXDEF
set -u
objdump=$1 f=$2 want=$3 mxdef=$4 mexdef=$5
module=$(basename "$f"); module=${module%.*}
fail=0
say() { echo "$f: $*"; fail=1; }

dump=$("$objdump" -p "$f") || { echo "$f: objdump failed"; exit 1; }

exports=$(echo "$dump" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF == 0 {on=0} on {print $NF}')
[ "$exports" = "$want" ] || say "exports '$(echo $exports)', expected exactly '$want'"

# "DLL Name: X" heads each import block; its entries are "vma hint name".
imports=$(echo "$dump" | awk '
  /^\tDLL Name: / {dll=$3; print dll " -"; next}
  dll != "" && NF == 0 {dll=""}
  dll != "" && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print dll " " $3}')
listed() { sed -n 's/^[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*$/\1/p' "$1"; }
allowed_mx=$(listed "$mxdef")
allowed_mex=$(listed "$mexdef")
while read -r dll name; do
  [ -n "$dll" ] || continue
  case $dll in
    KERNEL32.dll|msvcrt.dll) ;;
    libmx.dll) [ "$name" = - ] || echo "$allowed_mx" | grep -qx "$name" || say "imports $name from libmx.dll, which is not a listed host call" ;;
    libmex.dll) [ "$name" = - ] || echo "$allowed_mex" | grep -qx "$name" || say "imports $name from libmex.dll, which is not a listed host call" ;;
    *) [ "$name" = - ] && say "imports from $dll" ;;
  esac
done <<< "$imports"
for dll in libmx.dll libmex.dll; do
  echo "$imports" | grep -q "^$dll -" || say "does not import from $dll"
done

code=$("$objdump" -d "$f")
bash "$(dirname "$0")/check_no_fma.sh" "$objdump" "$f" exact-form > /dev/null ||
  say "contains fused multiply-add other than the exact form"
echo "$code" | grep -qE '\svmov(dqa|aps|apd)(32|64)?\s.*%[yz]mm.*\(%[re][sb]p\)|\svmov(dqa|aps|apd)(32|64)?\s+[^,]*\(%[re][sb]p\),%[yz]mm' &&
  say "moves 32- or 64-byte vectors to or from the stack with an alignment the stack does not have"
x87=$(echo "$code" | awk -v m="$module" '
  /^[0-9a-f]+ <.*>:$/ {own = index($0, m) || index($0, "mexFunction")}
  own && $0 ~ /\tf(i?add|i?sub|i?subr|i?mul|i?div|i?divr|sqrt)[lsp]?( |$)/ {print; n++}
  END {exit n > 0}') || say "x87 arithmetic in its own code: $(echo "$x87" | head -n 3)"

[ $fail -eq 0 ] && echo "$f: ok (exports $want; imports from $(echo "$imports" | awk '$2 == "-" {print $1}' | tr '\n' ' '))"
exit $fail
