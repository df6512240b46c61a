#!/usr/bin/env bash
# Runs every example of the method reference through the tool, so the document says what the
# plug-in does. An example is a line's code span `METHOD [--option=VALUE]... INPUT` followed by
# " gives " and a code span `OUTPUT`; INPUT and OUTPUT are pieces 'TEXT' or 'TEXT'*N (N copies),
# side by side, with the escapes of printf's %b (\r, \n, \t, \\, \xHH). Anything else that looks
# like an example fails the test, so a typo cannot drop one unnoticed.
#
# Usage: methods_doc_test.sh TOOL DOCUMENT
set -uo pipefail
tool=$(realpath "$1")
document=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
examples=0

# bytes SPEC FILE: writes the pieces of SPEC to FILE; fails when SPEC is not made of pieces.
bytes() {
  local spec=$1 out=$2 copies
  : >"$out"
  while [[ $spec =~ ^\ *\'([^\']*)\'(\*([0-9]+))?(.*)$ ]]; do
    for ((copies = ${BASH_REMATCH[3]:-1}; copies > 0; copies--)); do printf '%b' "${BASH_REMATCH[1]}" >>"$out"; done
    spec=${BASH_REMATCH[4]}
  done
  [ -z "${spec// /}" ]
}

example_shape='^`([A-Za-z0-9]+)((  *--[a-z-]+=[^ `]+)*) ([^`]*)` gives `([^`]*)`$'
while IFS= read -r example; do
  examples=$((examples + 1))
  parts=()
  [[ $example =~ $example_shape ]] && parts=("${BASH_REMATCH[@]}")
  if ((${#parts[@]} == 0)) || ! bytes "${parts[4]}" "$work/input" || ! bytes "${parts[5]}" "$work/want"; then
    echo "FAIL: not an example's shape: $example"
    failures=$((failures + 1))
    continue
  fi
  read -ra options <<<"${parts[2]}"
  if "$tool" call "${parts[1]}" "${options[@]}" "$work/input" >"$work/got" 2>"$work/err" &&
    cmp -s "$work/got" "$work/want"; then
    echo "ok:   $example"
  else
    echo "FAIL: $example"
    echo "    got: $(od -An -c "$work/got" | tr -s ' ' | head -c 400)"
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  fi
done < <(grep -o '`[^`]*` gives `[^`]*`' "$document")

if [ "$examples" -eq 0 ]; then
  echo "FAIL: no example found in $document"
  failures=1
fi
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
