#!/usr/bin/env bash
# Fails unless FILE is a MATLAB Linux module that loads on every supported
# host: mexFunction@@MEX its only defined dynamic symbol; NEEDED only libmx,
# libmex, libc (and libm); no run path; no glibc symbol newer than 2.17;
# no fused multiply-add but the exact form (check_no_fma.sh).
set -u
f=$1
fail=0
say() { echo "$f: $*"; fail=1; }

defined=$(readelf --dyn-syms -W "$f" | awk '$7 != "UND" && $7 != "ABS" && $5 != "LOCAL" && $8 != "" && NR > 3 {print $8}' | sort -u)
[ "$defined" = "mexFunction@@MEX" ] || say "defined dynamic symbols are: $(echo $defined)"

needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
for n in $needed; do
  case $n in libmx.so|libmex.so|libc.so.6|libm.so.6) ;; *) say "needs $n";; esac
done
echo "$needed" | grep -qx libmx.so || say "does not need libmx.so"
echo "$needed" | grep -qx libmex.so || say "does not need libmex.so"
readelf -d "$f" | grep -qE '\((RPATH|RUNPATH)\)' && say "has a run path"

newest=$(objdump -T "$f" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
if [ -n "$newest" ] && [ "$(printf '%s\n2.17\n' "$newest" | sort -V | tail -n 1)" != "2.17" ]; then
  say "uses GLIBC_$newest"
fi
bash "$(dirname "$0")/check_no_fma.sh" objdump "$f" exact-form > /dev/null || say "contains fused multiply-add other than the exact form"
[ $fail -eq 0 ] && echo "$f: ok (needs $(echo $needed), newest glibc symbol ${newest:-none})"
exit $fail
