#!/usr/bin/env bash
# Runs a command with MRFCOST_ISA set to one path, or exits 77 (a skipped
# test) when the processor lacks that path.
#   on_path.sh ISA_PROBE PATH COMMAND...
set -euo pipefail
probe=$1 path=$2
shift 2
if ! "$probe" "$path"; then
  echo "this processor has no $path path"
  exit 77
fi
MRFCOST_ISA=$path exec "$@"
