#!/usr/bin/env bash
# What `make` installs and builds, as a user runs it on a clean copy of the
# sources: only the toolbox's packages (no Wine, cross compilers, qemu,
# clang, valgrind or googletest), only the modules for this machine, a line
# a module file; and a module file replaced by a rebuild is a new file
# renamed into place, so that an Octave session that has the old one loaded
# goes on working.
#   check_toolbox_build.sh [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${1:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
modules=$(bash "$root/scripts/modules.sh")
test_tools='wine|mingw|qemu|clang|valgrind|gtest|googletest|aarch64'

packages=$(bash "$root/scripts/install-deps" --list toolbox)
! grep -E "$test_tools" <<<"$packages" || fail "the toolbox's packages hold a test tool: $packages"
for p in g++ cmake octave liboctave-dev; do
  grep -qxF "$p" <<<"$packages" || fail "the toolbox's packages lack $p"
done

# The copy: the files git tracks or would track, as they are now.
src=$tmp/src
mkdir "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard \
   | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
   | tar --null -T - -cf -) | tar -C "$src" -xf -

plan=$(make -C "$src" -n -s BUILD="$tmp/build" JOBS="$jobs")
grep -q 'install-deps toolbox$' <<<"$plan" || fail "make does not install the toolbox group: $plan"
! grep -q 'install-deps \(dist\|check\)' <<<"$plan" || fail "make installs more than the toolbox group: $plan"
grep -q -- '-DMRF_TESTS=OFF -DMRF_WINDOWS=OFF' <<<"$plan" || fail "make configures tests or Windows: $plan"
grep -q -- '--target toolbox' <<<"$plan" || fail "make builds more than the toolbox target: $plan"

make -C "$src" -s --no-print-directory BUILD="$tmp/build" JOBS="$jobs" >"$tmp/make.log" 2>&1 \
  || { cat "$tmp/make.log" >&2; fail "make"; }
lines=$(wc -l <"$tmp/make.log")
[ "$lines" -le 8 ] || { cat "$tmp/make.log" >&2; fail "make printed $lines lines"; }
want=$(for m in $modules; do printf '%s\n' "$m.m" "$m.mex" "$m.mexa64"; done | sort)
got=$(ls "$tmp/build/toolbox" | sort)
[ "$got" = "$want" ] || fail "build/toolbox holds $(echo $got), expected $(echo $want)"
! grep -q 'GTest_DIR' "$tmp/build/CMakeCache.txt" || fail "make looked for googletest"
[ ! -e "$tmp/build/win64" ] && [ ! -e "$tmp/build/tests/entry_test" ] || fail "make built tests or Windows modules"

# An Octave session keeps a module loaded while make rebuilds it.
first=$(printf '%s\n' $modules | head -1)
before=$(stat -c %i "$tmp/build/toolbox/$first.mex")
mkfifo "$tmp/go"
octave-cli --no-gui --norc --no-history --quiet --eval "
  addpath('$tmp/build/toolbox');
  img = reshape(1:12, 2, 2, 3);
  a = unarycost(2, 2, img, zeros(1, 1, 3), true, 1, 4, 0);
  fclose(fopen('$tmp/loaded', 'w'));
  fid = fopen('$tmp/go', 'r'); fgetl(fid); fclose(fid);
  b = unarycost(2, 2, img, zeros(1, 1, 3), true, 1, 4, 0);  % the old mapping still
  if a ~= 224 || b ~= 224, error('test:rebuild', 'wrong results %g, %g', a, b); end
  disp('same results after the rebuild')" >"$tmp/octave.log" 2>&1 &
octave_pid=$!
for i in $(seq 120); do [ -e "$tmp/loaded" ] && break; sleep 0.5; done
[ -e "$tmp/loaded" ] || { kill "$octave_pid"; cat "$tmp/octave.log" >&2; fail "Octave did not load $first.mex"; }
touch "$src/gateways/$first.cpp"
make -C "$src" -s --no-print-directory BUILD="$tmp/build" JOBS="$jobs" >"$tmp/make2.log" 2>&1 \
  || { cat "$tmp/make2.log" >&2; fail "make after a change"; }
echo go >"$tmp/go"
wait "$octave_pid" || { cat "$tmp/octave.log" >&2; fail "the Octave session that had $first.mex loaded failed"; }
after=$(stat -c %i "$tmp/build/toolbox/$first.mex")
[ "$before" != "$after" ] || fail "the rebuild wrote $first.mex in place"
echo "check_toolbox_build: make installs and builds only the toolbox ($lines lines), and a rebuild renames each module into place"
