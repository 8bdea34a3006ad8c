#!/usr/bin/env bash
# mrfcost_build as a user runs it in Octave: on a clean copy of the sources
# (the files git tracks or would track, no build folder, no make), then the
# Octave tests and the reference results against what it built. Then once
# more with the first module broken: the build must stop with an error that
# names the module and carries the compiler's message.
source "$(dirname "$0")/common.sh" "${1:-}"
save_reference

src=$tmp/src
mkdir "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files as they are now, new ones not ignored, none deleted.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard \
     | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
     | tar --null -T - -cf -) | tar -C "$src" -xf -
else
  (cd "$root" && tar --exclude=./build -cf - .) | tar -C "$src" -xf -
fi
[ ! -e "$src/build" ] || fail "the clean copy has a build folder"

cd "$tmp"
if ! "${octave[@]}" --eval "cd('$src'); mrfcost_build" >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log" >&2
  fail "mrfcost_build"
fi
cat "$tmp/build.log"
no_warnings "$tmp/build.log" "mrfcost_build"
out=$src/build/toolbox
for m in $modules; do
  grep -qF "mrfcost_build: built $out/$m.mex" "$tmp/build.log" || fail "mrfcost_build did not say it built $m.mex"
  cmp "$root/help/$m.m" "$out/$m.m" || fail "mrfcost_build did not copy the help of $m"
  ! readelf -S "$out/$m.mex" | grep -q '\.debug_info' || fail "mrfcost_build left debug information in $m.mex"
done
[ "$(ls "$src/build")" = toolbox ] || fail "mrfcost_build left more than build/toolbox: $(ls "$src/build")"

"${octave[@]}" --eval "
  addpath('$out'); addpath('$root/tests/octave'); addpath('$here');
  run_tests($octave_modules, '$out/');
  same_results('compare', '$tmp/reference.mat');"

first=$(printf '%s\n' $modules | head -1)
echo '#error broken on purpose by the build check' >>"$src/gateways/$first.cpp"
"${octave[@]}" --eval "
  cd('$src');
  try
    mrfcost_build;
  catch err
    if ~strcmp(err.identifier, 'mrfcost_build:compileFailed') ...
       || isempty(strfind(err.message, 'mrfcost_build: $first does not compile')) ...
       || isempty(strfind(err.message, 'broken on purpose by the build check'))
      error('test:build', 'wrong error for a broken $first: %s: %s', err.identifier, err.message);
    end
    disp('check_build_script: a broken $first stops the build with its compiler message');
    exit(0);
  end
  error('test:build', 'mrfcost_build passed with $first broken');"

# It has to run in MATLAB too, so it keeps to the syntax both share. The
# syntax check reads code only, so the string literals (compiler flags such
# as c++17 and --mex) go first; the file has no transposes.
sed "s/'[^']*'/''/g" "$root/mrfcost_build.m" >"$tmp/mrfcost_build.m"
bash "$root/tests/demo/check_portable.sh" "$tmp/mrfcost_build.m"
echo "check_build_script: mrfcost_build in Octave built and passed the tests"
