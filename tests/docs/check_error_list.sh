#!/usr/bin/env bash
# Fails unless the Errors section of a README names, as `code`, exactly the
# error mnemonics of ARG_ERRORS in host/host.h: none missing, none extra
# (every camelCase name in code marks there counts as one).
#   check_error_list.sh HOST_H README
set -euo pipefail
host_h=$1
readme=$2
from_host=$(sed -n '/^#define ARG_ERRORS(X)/,/^$/p' "$host_h" | grep -o 'X([A-Za-z]*)' |
            sed -e 's/^X(//' -e 's/)$//' | sort -u)
from_readme=$(awk '/^## / { errors = ($0 == "## Errors"); next } errors' "$readme" |
              grep -o '`[a-z][a-z]*[A-Z][A-Za-z]*`' | tr -d '`' | sort -u || true)
if [ -z "$from_host" ]; then
  echo "check_error_list: no ARG_ERRORS in $host_h"
  exit 1
fi
missing=$(comm -23 <(echo "$from_host") <(echo "$from_readme"))
extra=$(comm -13 <(echo "$from_host") <(echo "$from_readme"))
[ -z "$missing" ] || echo "check_error_list: $readme does not name:" $missing
[ -z "$extra" ] || echo "check_error_list: $readme names what host/host.h does not:" $extra
[ -z "$missing$extra" ] || exit 1
echo "check_error_list: the $(echo "$from_host" | wc -l) mnemonics of host/host.h, as in $readme"
