#!/usr/bin/env bash
# Fails unless every relative link of the given Markdown files names a file
# that git tracks in ROOT (or, outside a git work tree, a file that
# exists), and every #anchor names a heading of the file it points into.
# Links in code blocks and code spans are not links. Without FILES, the
# README and docs/*.md of ROOT.
#   check_links.sh ROOT [FILE ...]
set -euo pipefail
root=$(cd "$1" && pwd)
shift
if [ $# -eq 0 ]; then
  set -- "$root/README.md" "$root"/docs/*.md
fi

tracked() {  # tracked PATH-RELATIVE-TO-ROOT
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    [ -n "$(git -C "$root" ls-files -- "$1")" ]
  else
    [ -e "$root/$1" ]
  fi
}

# The anchors of a Markdown file's headings, as the forges make them:
# lower case, code marks and punctuation dropped, spaces made hyphens.
anchors() {
  awk '/^```/ { code = !code; next } !code && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

# Prose only: fenced blocks and code spans left out.
prose() {
  awk '/^```/ { code = !code; next } !code' "$1" | sed -e 's/`[^`]*`//g'
}

bad=0
checked=0
for f in "$@"; do
  dir=$(dirname "$f")
  while IFS= read -r target; do
    case "$target" in
      http://* | https://* | mailto:*) continue ;;
    esac
    path=${target%%#*}
    anchor=""
    [ "$path" != "$target" ] && anchor=${target#*#}
    if [ -z "$path" ]; then
      file=$f
    else
      file=$(realpath -m "$dir/$path")
      case "$file" in
        "$root"/*) ;;
        *) echo "$f: link outside the repository: $target"; bad=1; continue ;;
      esac
      if ! tracked "${file#"$root"/}"; then
        echo "$f: link to a file not in the repository: $target"
        bad=1
        continue
      fi
    fi
    if [ -n "$anchor" ] && ! anchors "$file" | grep -qxF "$anchor"; then
      echo "$f: no heading for the anchor: $target"
      bad=1
      continue
    fi
    checked=$((checked + 1))
  done < <(prose "$f" | grep -o '\](\([^)]*\))' | sed -e 's/^](//' -e 's/)$//')
done
if [ "$checked" -eq 0 ] && [ "$bad" -eq 0 ]; then
  echo "check_links: no links found in $*"
  exit 1
fi
[ "$bad" -eq 0 ] || exit 1
echo "check_links: $checked links resolve"
