#!/usr/bin/env bash
# Prints the module names, one a line, from the MRF_MODULES list of
# cmake/modules.cmake, so that the list is kept in one place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=$(sed -n 's/^[[:space:]]*set(MRF_MODULES[[:space:]]\{1,\}\([^)]*\))/\1/p' "$root/cmake/modules.cmake")
if [ -z "$list" ]; then
  echo "modules.sh: no set(MRF_MODULES ...) line in cmake/modules.cmake" >&2
  exit 1
fi
printf '%s\n' $list
