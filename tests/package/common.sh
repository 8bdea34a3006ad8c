# Shared by the release checks: paths, the version, the module list as an
# Octave cell array, a scratch folder removed on exit, and the reference
# results of the make build's Octave modules.
# Usage: source common.sh BUILD
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
version=$(sed -n 's/^Version:[[:space:]]*//p' "$root/package/DESCRIPTION")
modules=$(bash "$root/scripts/modules.sh")
octave_modules="{$(printf "'%s', " $modules | sed 's/, $//')}"
octave=(octave-cli --no-gui --norc --no-history --quiet)
tmp=$(mktemp -d)
tmp=$(cd "$tmp" && pwd -P)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The bits that every other build of the modules must reproduce.
save_reference() {
  "${octave[@]}" --eval "addpath('$build/toolbox'); addpath('$root/tests/octave'); addpath('$here'); same_results('save', '$tmp/reference.mat')"
}

# Fails, showing the log, if a compiler or Octave warned while building.
no_warnings() {
  if grep -qi 'warning' "$1"; then
    cat "$1" >&2
    fail "$2 printed warnings"
  fi
}
