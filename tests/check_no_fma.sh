#!/usr/bin/env bash
# Fails if an arm64 FILE holds a fused multiply-add, which would round
# once where the costs are defined to round twice.
#   check_no_fma.sh OBJDUMP FILE
set -u
objdump=$1 f=$2
if "$objdump" -d "$f" | grep -qE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s'; then
  echo "$f: contains fused multiply-add"
  exit 1
fi
"$objdump" -d "$f" | grep -qE '\s(fadd|fmul)\s' || { echo "$f: no floating-point code found"; exit 1; }
echo "$f: ok, no fused multiply-add"
