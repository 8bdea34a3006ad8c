#!/usr/bin/env bash
# bench_octave.sh BLAS TOOLBOX PHOTO
# Runs bench/bench_octave.m in Octave on the chosen BLAS:
#   openblas   Debian's OpenBLAS (libopenblas0-pthread) with its default
#              threads, installed first if it is missing
#   reference  Debian's reference BLAS and LAPACK (libblas3, liblapack3)
# The system's BLAS alternative is left as it is: Octave finds libblas.so.3
# and liblapack.so.3 through LD_LIBRARY_PATH, in the chosen library's own
# folder, before the alternative's link. bench_octave.m prints which BLAS
# the running Octave has loaded.
set -euo pipefail

blas=${1:?BLAS: openblas or reference}
toolbox=${2:?toolbox folder}
photo=${3:?photograph}

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
groups=("libblas.so.3-$multiarch" "liblapack.so.3-$multiarch")

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# The folder of package $1's own copy of library $2 (libblas or liblapack).
lib_dir() {
  local f
  f=$(dpkg-query -L "$1" 2>/dev/null | grep "/$2\.so\.3\$" | head -n 1)
  [ -n "$f" ] || { echo "bench-octave: $1 has no $2.so.3" >&2; exit 1; }
  dirname "$f"
}

case "$blas" in
  openblas)
    pkg=libopenblas0-pthread
    if ! installed "$pkg"; then
      # The package registers its libraries as alternatives of a higher
      # priority than the reference ones, so that a group in auto mode would
      # switch to it. Such a group is first set by hand to what it points to
      # now; the system then keeps running the BLAS it ran before.
      for g in "${groups[@]}"; do
        q=$(update-alternatives --query "$g" 2>/dev/null || true)
        mode=$(sed -n 's/^Status: //p' <<<"$q")
        value=$(sed -n 's/^Value: //p' <<<"$q")
        if [ "$mode" = auto ] && [ -n "$value" ]; then
          echo "bench-octave: keeping $g at $value"
          $SUDO update-alternatives --quiet --set "$g" "$value"
        fi
      done
      echo "bench-octave: installing $pkg"
      export DEBIAN_FRONTEND=noninteractive
      $SUDO apt-get update -qq
      $SUDO apt-get install -y -qq --no-install-recommends "$pkg"
    fi
    libdir=$(lib_dir "$pkg" libblas)
    ;;
  reference)
    for p in libblas3 liblapack3; do
      installed "$p" || { echo "bench-octave: $p is not installed" >&2; exit 1; }
    done
    blasdir=$(lib_dir libblas3 libblas)
    lapackdir=$(lib_dir liblapack3 liblapack)
    libdir="$blasdir:$lapackdir"
    ;;
  *)
    echo "bench-octave: BLAS=$blas: use openblas or reference" >&2
    exit 2
    ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
echo "bench-octave: BLAS=$blas, LD_LIBRARY_PATH=$libdir"
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  octave-cli --no-gui --norc --no-history --quiet \
  --eval "addpath('$here'); bench_octave('$toolbox', '$photo')"
