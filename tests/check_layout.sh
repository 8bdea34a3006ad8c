#!/usr/bin/env bash
# The rooms of the modules and the one way their includes run: gateways ->
# host binding and kernels; kernels -> core; core -> nothing of the
# project's but itself. Only the gateways define mexFunction.
#   check_layout.sh SOURCE_ROOT
set -euo pipefail
cd "${1:?the source root}"
fail() { echo "FAIL: $*" >&2; exit 1; }
includes() { grep -n -E "^#include \"($2)/" -r "$1" || true; }

bad=$(includes core 'host|kernels|gateways|tests')
[ -z "$bad" ] || fail "core/ includes beyond itself: $bad"
bad=$(includes kernels 'host|gateways|tests')
[ -z "$bad" ] || fail "kernels/ includes the host binding or a gateway: $bad"
bad=$(includes host 'kernels|gateways|tests')
[ -z "$bad" ] || fail "host/ includes a kernel or a gateway: $bad"
bad=$(grep -n -E '(MEX_ENTRY|void) +mexFunction *\(' -r core kernels host | grep -v '^host/host.h:.*define' || true)
[ -z "$bad" ] || fail "mexFunction defined outside the gateways: $bad"
for g in gateways/*.cpp; do
  grep -q -E '^MEX_ENTRY mexFunction\(' "$g" || fail "$g defines no mexFunction"
done
echo "check_layout: core, kernels, host binding and gateways include one way; only the gateways define mexFunction"
