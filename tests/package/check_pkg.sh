#!/usr/bin/env bash
# The Octave package as a user gets it: pkg install of the release tarball
# into a scratch prefix (nothing goes into the user's own Octave), pkg load,
# then the Octave tests and the reference results against the installed
# functions, and pkg uninstall.
source "$(dirname "$0")/common.sh" "${1:-}"
tarball=$build/dist/mrfcost-$version.tar.gz
[ -f "$tarball" ] || fail "no $tarball (run make dist)"
save_reference

# pkg keeps its lists in the files named here, per Octave session.
setup="pkg prefix '$tmp/share' '$tmp/arch'; pkg local_list '$tmp/local_list'; pkg global_list '$tmp/global_list';"

# From the scratch folder, so that no source folder is on the path.
cd "$tmp"
if ! "${octave[@]}" --eval "$setup pkg install -local -verbose '$tarball'" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log" >&2
  fail "pkg install $tarball"
fi
no_warnings "$tmp/install.log" "pkg install"
grep -q -- '--mex' "$tmp/install.log" || fail "pkg install did not compile with mkoctfile --mex"
built=$(find "$tmp/arch" -name '*.mex')
[ -n "$built" ] || fail "pkg install built no .mex file under $tmp/arch"
for f in $built; do
  ! readelf -S "$f" | grep -q '\.debug_info' || fail "pkg install left debug information in $f"
done

"${octave[@]}" --eval "$setup
  pkg load mrfcost;
  d = pkg('list', 'mrfcost');
  if numel(d) ~= 1 || ~strcmp(d{1}.version, '$version'), error('test:pkg', 'pkg list does not show mrfcost $version'); end
  addpath('$root/tests/octave'); addpath('$here');
  run_tests($octave_modules, '$tmp/arch/');
  where = which('inpaint_mrf');
  if ~strncmp(where, '$tmp/share/', numel('$tmp/share/')), error('test:inpaint', 'inpaint_mrf resolves to %s after pkg load', where); end
  rand('seed', 1); img = uint8(255 * rand(40, 48, 3)); hole = false(40, 48); hole(18:24, 20:27) = true;
  out = inpaint_mrf(img, hole, [], 'verbose', false);
  known = ~repmat(hole, [1 1 3]);
  if ~isequal(size(out), size(img)) || ~isequal(out(known), img(known)), error('test:inpaint', 'inpaint_mrf after pkg load changed known pixels'); end
  txt = evalc('help mrfcost');
  for m = $octave_modules
    if isempty(regexp(txt, ['\n\s*' m{1} '\s+- '], 'once')), error('test:contents', 'help mrfcost after pkg load does not list %s:\n%s', m{1}, txt); end
  end
  same_results('compare', '$tmp/reference.mat');
  if isempty(strfind(evalc('news mrfcost'), '$version')), error('test:news', 'news mrfcost does not show $version'); end
  pkg unload mrfcost;
  if ~isempty(which('unarycost')), error('test:unload', 'unarycost still on the path after pkg unload'); end
  pkg uninstall -local mrfcost;
  if ~isempty(pkg('list', 'mrfcost')) || exist('$tmp/arch/mrfcost-$version', 'dir')
    error('test:uninstall', 'mrfcost still listed or its modules still there after pkg uninstall');
  end"
echo "check_pkg: pkg install, load, tests and uninstall of $(basename "$tarball") passed"
