#!/usr/bin/env bash
# Fails if FILE (a module, an object or a static library; arm64 or x86)
# holds a fused multiply-add, which would round once where the costs are
# defined to round twice.
#   check_no_fma.sh OBJDUMP FILE                    none at all
#   check_no_fma.sh OBJDUMP FILE exact-form         none but x86's packed fmsub
#   check_no_fma.sh OBJDUMP FILE exact-form present the same, and at least one
# The exact form is core/lanes.h's mulPipeDifference, fmsub(b, 1.0, a), the
# plain subtraction b - a: a build with it as a plain subtraction
# (MRF_PLAIN_DIFFERENCE) must hold no FMA instruction at all, so that every
# fmsub of the normal build is that helper's.
set -u
objdump=$1 f=$2 mode=${3:-none} need=${4:-}
code=$("$objdump" -d "$f") || { echo "$f: $objdump failed"; exit 1; }
# arm64: fmadd fmsub fnmadd fnmsub fmla fmls; x86: vfmadd132pd ..., vfnmsub231ss, vfmaddsub213ps ...
fma=$(echo "$code" | grep -E '\s(fn?m(add|sub)|fml[as])\s|\svfn?m(add|sub)(add|sub)?(132|213|231)?[ps][sd]\s' || true)
allowed='\svfmsub(132|213|231)pd\s'
case $mode in
  none) other=$fma ;;
  exact-form) other=$(echo "$fma" | grep -vE "$allowed" | grep . || true) ;;
  *) echo "check_no_fma.sh: unknown mode $mode"; exit 2 ;;
esac
if [ -n "$other" ]; then
  echo "$f: contains fused multiply-add${3:+ other than the exact form}:"
  echo "$other" | head -n 5
  exit 1
fi
exact=$(echo "$fma" | grep -cE "$allowed" || true)
if [ "$need" = present ] && [ "$exact" -eq 0 ]; then
  echo "$f: no exact-form fmsub found"
  exit 1
fi
echo "$code" | grep -qE '\s(fadd|fmul|v?addpd|v?mulpd|v?addsd|v?mulsd)\s' || { echo "$f: no floating-point code found"; exit 1; }
if [ "$mode" = none ]; then
  echo "$f: ok, no fused multiply-add"
else
  echo "$f: ok, no fused multiply-add but $exact of the exact form"
fi
