#!/usr/bin/env bash
# The kernel library's paths stay apart: no symbol that the linker may
# merge (a global or a weak one, such as an inline function) is defined by
# two of its objects, so that no code compiled for one path is linked into
# another's; and a kernel's per-path objects call nothing outside
# themselves but the C library and the compiler's runtime, so that none of
# a path's code runs as code compiled for the baseline.
#   check_kernel_objects.sh LIBRARY [NM [AR]]
set -euo pipefail
lib=${1:?the kernel library}
nm=${2:-nm}
ar=${3:-ar}
fail() { echo "FAIL: $*" >&2; exit 1; }

# nm -A prints FILE:OBJECT: VALUE TYPE NAME, or FILE:OBJECT: U NAME.
twice=$("$nm" -A --defined-only "$lib" | awk '$(NF-1) ~ /^[TWVDBRu]$/ { print $NF }' | sort | uniq -d)
[ -z "$twice" ] || fail "defined by more than one object of $lib: $twice"

allowed='^(malloc|free|memcpy|memmove|memset|sqrt|__popcount[a-z0-9]*|_GLOBAL_OFFSET_TABLE_|__stack_chk_fail)$'
calls=$("$nm" -A -u "$lib" | awk '{ split($1, w, ":"); print w[2], $NF }' \
        | grep -v -E '^(isa|dispatch)\.cpp\.o ' | awk '{ print $2 }' | grep -v -E "$allowed" | sort -u || true)
[ -z "$calls" ] || fail "the per-path kernel objects of $lib call code outside them: $calls"

objects=$("$ar" t "$lib" | wc -l)
echo "check_kernel_objects: $objects objects of $lib share no symbol; the per-path ones call only the C library"
