#!/usr/bin/env bash
# The release toolbox zip as a MATLAB or Octave user unpacks it: one folder,
# mrfcost/, with every file the release promises, the prebuilt modules the
# same bytes as those of the make build, Contents.m listing the functions,
# a README written for the zip's users, its check of the modules, and the
# Octave tests passing against its .mex modules.
source "$(dirname "$0")/common.sh" "${1:-}"
zip=$build/dist/mrfcost-$version-toolbox.zip
[ -f "$zip" ] || fail "no $zip (run make dist)"
toolbox=$build/toolbox

unzip -q "$zip" -d "$tmp/unpacked"
[ "$(ls -A "$tmp/unpacked")" = mrfcost ] || fail "the zip holds more than the one folder mrfcost/"
tb=$tmp/unpacked/mrfcost

want=(Contents.m mrfcost.m README.md mrfcost_check.m COPYING NEWS inpaint_mrf.m demo/inpaint_demo.m
      demo/coffee.png demo/README.md docs/inpaint_demo.png)
for m in $modules; do
  want+=("$m.m" "$m.mexa64" "$m.mexw64" "$m.mex")
done
for f in "${want[@]}"; do
  [ -f "$tb/$f" ] || fail "the zip has no mrfcost/$f"
done
for m in $modules; do
  cmp "$root/help/$m.m" "$tb/$m.m" || fail "mrfcost/$m.m is not help/$m.m"
done

# The same set of binaries as the toolbox folder, byte for byte.
binaries() { (cd "$1" && ls -1 -- *.mexa64 *.mexw64 *.mexw32 *.mex 2>/dev/null | sort); }
[ "$(binaries "$toolbox")" = "$(binaries "$tb")" ] \
  || fail "binaries differ: toolbox has [$(binaries "$toolbox" | tr '\n' ' ')], zip has [$(binaries "$tb" | tr '\n' ' ')]"
binaries "$toolbox" | grep -q '\.mexw32$' || fail "no .mexw32 module in the toolbox folder"
for f in $(binaries "$toolbox"); do
  cmp "$toolbox/$f" "$tb/$f" || fail "mrfcost/$f is not the built $f"
done

# The README speaks to the zip's users: no make targets or build folder,
# this version and Octave series, and links only to files in the zip.
! grep -n -w -E 'make|build' "$tb/README.md" || fail "the zip's README names make or the build folder"
grep -q "mrfcost $version" "$tb/README.md" || fail "the zip's README does not name version $version"
! grep -n '@[A-Z_]*@' "$tb/README.md" "$tb/mrfcost_check.m" || fail "a placeholder is left in the zip"
series=$("${octave[@]}" --eval 'disp(strtok(OCTAVE_VERSION, "."))')
grep -q "Octave $series\.x" "$tb/README.md" || fail "the zip's README does not name Octave $series.x"
links=$(grep -o -E '\]\([^)]+\)' "$tb/README.md" | sed -E 's/^\]\(//; s/\)$//' | grep -v -E '^(https?:|#)' || true)
[ -n "$links" ] || fail "the zip's README links no file"
for l in $links; do
  [ -e "$tb/${l%%#*}" ] || fail "the zip's README links $l, which the zip does not hold"
done

# MATLAB's ver reads the version from line 2.
sed -n 2p "$tb/Contents.m" | grep -q "^% Version $version [0-9][0-9]-[A-Z][a-z][a-z]-[0-9]\{4\}$" \
  || fail "Contents.m line 2 is not '% Version $version DD-Mon-YYYY'"

# help FOLDER shows Contents.m, with a line for each function; then the
# tests against the folder's own modules.
cd "$tmp/unpacked"
"${octave[@]}" --eval "
  addpath('$tb'); addpath('$root/tests/octave'); addpath('$here');
  txt = evalc('help mrfcost');
  for m = $octave_modules
    if isempty(regexp(txt, ['\n\s*' m{1} '\s+- '], 'once')), error('test:contents', 'help mrfcost does not list %s:\n%s', m{1}, txt); end
  end
  run_tests($octave_modules, '$tb/');
  if ~strcmp(which('inpaint_mrf'), '$tb/inpaint_mrf.m'), error('test:inpaint', 'inpaint_mrf resolves to %s', which('inpaint_mrf')); end
  rand('seed', 1); img = uint8(255 * rand(40, 48, 3)); hole = false(40, 48); hole(18:24, 20:27) = true;
  out = inpaint_mrf(img, hole, [], 'verbose', false);
  known = ~repmat(hole, [1 1 3]);
  if ~isequal(out(known), img(known)), error('test:inpaint', 'inpaint_mrf from the zip changed known pixels'); end"

# The check that the README tells users to run: it passes on the zip's
# modules, and when one does not load it names the Octave series they are
# built for beside this OCTAVE_VERSION.
"${octave[@]}" --eval "addpath('$tb'); mrfcost_check" >"$tmp/check.log" 2>&1 \
  || { cat "$tmp/check.log" >&2; fail "mrfcost_check on the zip's modules"; }
grep -q "all 3 functions work" "$tmp/check.log" || { cat "$tmp/check.log" >&2; fail "mrfcost_check did not pass"; }
cp -R "$tb" "$tmp/broken"
first=$(printf '%s\n' $modules | head -1)
echo "not a module" >"$tmp/broken/$first.mex"
if "${octave[@]}" --eval "addpath('$tmp/broken'); mrfcost_check" >"$tmp/check.log" 2>&1; then
  fail "mrfcost_check passed with a broken $first.mex"
fi
here_version=$("${octave[@]}" --eval 'disp(OCTAVE_VERSION)')
grep -q "built for Octave $series\.x; this is Octave $here_version" "$tmp/check.log" \
  || { cat "$tmp/check.log" >&2; fail "mrfcost_check did not name the series beside OCTAVE_VERSION"; }
echo "check_zip: $(basename "$zip") holds ${#want[@]} promised files and $(binaries "$toolbox" | wc -l) binaries identical to $toolbox"
