#!/usr/bin/env bash
# Packs a release into BUILD/dist/ (BUILD defaults to build):
#   mrfcost-VERSION.tar.gz        the Octave package; pkg install compiles
#                                 the sources on the user's machine
#   mrfcost-VERSION-toolbox.zip   the folder mrfcost/ with every prebuilt
#                                 module from BUILD/toolbox/, for addpath
# The version is the one of package/DESCRIPTION; Contents.m, NEWS and the
# README must name the same one, so a release never ships two versions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
toolbox=$build/toolbox
dist=$build/dist
modules=$(bash "$root/scripts/modules.sh")

fail() { echo "dist: $*" >&2; exit 1; }

version=$(sed -n 's/^Version:[[:space:]]*//p' "$root/package/DESCRIPTION")
[ -n "$version" ] || fail "no Version in package/DESCRIPTION"
sed -n 2p "$root/help/Contents.m" | grep -q "^% Version $version " \
  || fail "help/Contents.m line 2 does not read '% Version $version DATE'"
grep -q "mrfcost $version:" "$root/NEWS" || fail "NEWS has no entry for $version"
grep -q "version $version" "$root/README.md" || fail "README.md does not name version $version"

# Every module needs its help text and its three prebuilt binaries that
# every platform's toolbox has; the 32-bit Windows build covers fewer.
for m in $modules; do
  for f in "$root/help/$m.m" "$toolbox/$m.mexa64" "$toolbox/$m.mexw64" "$toolbox/$m.mex"; do
    [ -f "$f" ] || fail "missing $f (run make toolbox first)"
  done
done

rm -rf "$dist"
mkdir -p "$dist"
stage=$(mktemp -d "$dist/stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# The Octave package, in the layout pkg install expects. src/ gets the
# source folders whole, as they stand in the tree, and the flags file that
# its Makefile reads.
pkgdir=$stage/mrfcost-$version
mkdir -p "$pkgdir/src" "$pkgdir/inst/demo"
cp "$root/package/DESCRIPTION" "$root/package/INDEX" "$root/package/post_install.m" \
   "$root/COPYING" "$root/NEWS" "$pkgdir/"
cp "$root/package/src/Makefile" "$pkgdir/src/"
cp "$root/help/Contents.m" "$pkgdir/inst/mrfcost.m"   # help mrfcost after pkg load
for d in core kernels gateways host; do
  cp -R "$root/$d" "$pkgdir/src/$d"
done
mkdir -p "$pkgdir/src/cmake"
cp "$root/cmake/flags.txt" "$pkgdir/src/cmake/"
for m in $modules; do
  cp "$root/help/$m.m" "$pkgdir/inst/"
done
# The inpainting program beside the functions, so that it is on the path
# after pkg load; the demo script, its photograph and the rest in demo/.
inpainting=("$root/demo/inpaint_mrf.m" "$root"/demo/mrf_*.m)
cp "${inpainting[@]}" "$pkgdir/inst/"
for f in "$root"/demo/*; do
  case " ${inpainting[*]} " in *" $f "*) ;; *) cp "$f" "$pkgdir/inst/demo/" ;; esac
done
tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name \
    -czf "$dist/mrfcost-$version.tar.gz" "mrfcost-$version"

# The toolbox folder: the binaries exactly as built, side by side.
tb=$stage/mrfcost
mkdir -p "$tb/demo" "$tb/docs"
for f in "$toolbox"/*.mexa64 "$toolbox"/*.mexw64 "$toolbox"/*.mexw32 "$toolbox"/*.mex; do
  if [ -f "$f" ]; then cp "$f" "$tb/"; fi
done
for m in $modules; do
  cp "$root/help/$m.m" "$tb/"
done
cp "$root/help/Contents.m" "$root/COPYING" "$root/NEWS" "$tb/"
cp "$root/help/Contents.m" "$tb/mrfcost.m"   # help mrfcost in every host
cp "${inpainting[@]}" "$tb/"
cp "$pkgdir"/inst/demo/* "$tb/demo/"
cp "$root/docs/inpaint_demo.png" "$tb/docs/"   # the picture the README shows
# The zip's own README and check, with the version and the Octave series
# that its .mex files are built for (they link that series' libraries).
octave_version=$(octave-cli --no-gui --norc --no-history --quiet --eval 'disp(OCTAVE_VERSION)')
series=${octave_version%%.*}
for f in README.md mrfcost_check.m; do
  sed -e "s/@VERSION@/$version/g" -e "s/@OCTAVE_SERIES@/$series/g" -e "s/@OCTAVE_VERSION@/$octave_version/g" \
      "$root/package/zip/$f" >"$tb/$f"
done
(cd "$stage" && zip -q -r -X "$dist/mrfcost-$version-toolbox.zip" mrfcost)

echo "dist: wrote $dist/mrfcost-$version.tar.gz and $dist/mrfcost-$version-toolbox.zip"
